-- The Assassin's cards. Momentum stacks add to every weapon hit.

function AssassinInit(game, player)
end

function Flurry(game, player, card)
  for _ = 1, Value(player, "Flurry", "hits") do
    WeaponHit(player, 1, card)
  end
end

function Lunge(game, player, card)
  MeleeDamage(player, Value(player, "Lunge", "damage") + Stacks(player, "Momentum"), card)
  AddEffect(player, "Momentum", 1)
end

function Sidestep(game, player, card)
  AddEffect(player, "Evade", 1)
end

function Feint(game, player, card, option)
  if option == 0 then
    AddEffect(Opponent(player), "Feinted", 1)
  else
    AddEffect(player, "Momentum", 2)
  end
end

function Hamstring(game, player, card)
  AddEffect(Opponent(player), "Hamstrung", 1)
end

function AssassinSecondWind(game, player, card)
  Heal(player, 2 * Stacks(player, "Momentum"), card)
end

function ThrowingKnife(game, player, card)
  DealDamage(player, Opponent(player), 2, "ranged", card)
end

function DanceOfBlades(game, player, card)
  WeaponHit(player, 1, card)
  local offHand = player.items[2]
  if offHand and offHand.record.itemType == 2 then
    WeaponHit(player, 2, card)
  end
end

function Quickstep(game, player, card)
  DrawCard(player)
end

function WindrunnerRelic(game, player, card)
  AddEffect(player, "Momentum", 4)
end
