-- The Berserker's cards. Rage stacks add to melee damage and feed on health.

function BerserkerInit(game, player)
end

local function RageHit(player, amount, what)
  return MeleeDamage(player, amount + Stacks(player, "Rage"), what)
end

function Cleave(game, player, card)
  RageHit(player, Value(player, "Cleave", "damage"), card)
end

function BloodOath(game, player, card)
  player.health = math.max(1, player.health - 2)
  Emit(game, GameMessage.Health, player.number, player.health)
  AddEffect(player, "Rage", Value(player, "BloodOath", "rage"))
end

function WarCry(game, player, card)
  AddEffect(player, "Rage", Value(player, "WarCry", "rage"))
  DrawCard(player)
end

function RecklessSwing(game, player, card)
  RageHit(player, 7, card)
  player.health = math.max(1, player.health - 2)
  Emit(game, GameMessage.Health, player.number, player.health)
end

function Bloodlust(game, player, card)
  Heal(player, Stacks(player, "Rage"), card)
end

function Shatter(game, player, card)
  if RageHit(player, 5, card) > 0 then
    AddEffect(Opponent(player), "Stunned", 1)
  end
end

function Howl(game, player, card)
  AddEffect(Opponent(player), "Taunted", 1)
end

function Frenzy(game, player, card)
  for _ = 1, 3 do
    WeaponHit(player, 1, card, Stacks(player, "Rage"))
  end
end

function BerserkerSecondWind(game, player, card)
  local stacks = Stacks(player, "Rage")
  RemoveEffect(player, "Rage")
  Heal(player, 2 * stacks, card)
end

function Headbutt(game, player, card)
  RageHit(player, 2, card)
end
