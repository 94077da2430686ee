-- The Crusader's cards. Bulwark stacks take damage off the next hits.

function CrusaderInit(game, player)
  AddEffect(player, "Bulwark", 1)
end

function ShieldWall(game, player, card)
  AddEffect(player, "Bulwark", Value(player, "ShieldWall", "stacks"))
end

function Riposte(game, player, card)
  AddEffect(player, "Riposte", Value(player, "Riposte", "damage"), 2)
end

function Rally(game, player, card, option)
  if option == 0 then
    Heal(player, Value(player, "Rally", "heal"), card)
  else
    AddEffect(player, "Bulwark", 2)
    DrawCard(player)
  end
end

function HoldTheLine(game, player, card)
  AddEffect(player, "Bulwark", 2)
end

function HoldTheLineCost(game, player, card)
  return math.max(0, card.cost - math.floor(Stacks(player, "Bulwark") / 2))
end

function ShieldBash(game, player, card)
  if MeleeDamage(player, Stacks(player, "Bulwark"), card) > 0 then
    AddEffect(Opponent(player), "Stunned", 1)
  end
end

function Brace(game, player, card)
  AddEffect(player, "Bulwark", 1)
end

function Taunt(game, player, card)
  AddEffect(Opponent(player), "Taunted", 1)
end

function StandFast(game, player, card)
  AddEffect(player, "StandFast", 1)
end

function OathOfIron(game, player, card)
  AddEffect(player, "Bulwark", Stacks(player, "Bulwark"))
end

function Counterweight(game, player, card)
  MeleeDamage(player, player.hitThisTurn and 6 or 3, card)
end
