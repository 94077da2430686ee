-- The Crusader's cards. Bulwark stacks take damage off the next hits.

-- The card of the crusader's deck with that name.
local function DeckCard(player, name)
  local deck = player.deck
  for i = 1, deck.numCards do
    local card = deck:GetCard(i)
    if card.name == name then
      return card
    end
  end
  return nil
end

-- The crusader starts behind one stack of Bulwark. Nothing is being played
-- yet, so the stack comes from Shield Wall, the card that raises Bulwark:
-- the board draws the effect with that card's picture.
function CrusaderInit(game, player)
  local previous = game.source
  game.source = DeckCard(player, "Shield Wall")
  AddEffect(player, "Bulwark", 1)
  game.source = previous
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
