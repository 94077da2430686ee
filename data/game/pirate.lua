-- The Pirate's cards. Plunder stacks are gathered and spent on tricks.

function PirateInit(game, player)
end

SpellDamageValues["Broadside:damage"] = true

function Broadside(game, player, card)
  SpellDamage(player, Value(player, "Broadside", "damage"), card)
end

function Pillage(game, player, card)
  AddEffect(player, "Plunder", Value(player, "Pillage", "plunder"))
end

function GrogRation(game, player, card)
  Heal(player, Value(player, "GrogRation", "heal"), card)
end

function Cutthroat(game, player, card)
  local spent = Stacks(player, "Plunder")
  RemoveEffect(player, "Plunder")
  MeleeDamage(player, 2 + spent, card)
end

function SmokeBomb(game, player, card)
  AddEffect(player, "Evade", 1)
end

function Keelhaul(game, player, card)
  AddEffect(Opponent(player), "Hamstrung", 1)
end

function Parley(game, player, card, option)
  if option == 0 then
    DrawCard(player)
  else
    AddEffect(player, "Plunder", 1)
  end
end

function Cannonade(game, player, card)
  DealDamage(player, Opponent(player), 2 * Stacks(player, "Plunder"), "spell", card)
end

function Swashbuckle(game, player, card)
  WeaponHit(player, 1, card)
end

function BuriedTreasure(game, player, card)
  AddEffect(player, "Plunder", 2)
  DrawCard(player)
end
