-- Card effects that the heroes share. A card function is called as
-- f(game, player, card, option) after the card has been paid for and has
-- left the hand; option is 0, or 1 for the second choice of a card that
-- offers two.

function DrawCards(player, count)
  for _ = 1, count do
    DrawCard(player)
  end
end

-- The hero values ("Function:name") that SpellDamage deals: the cards'
-- texts show them with the magic bonus added. Each hero's script enters its own.
SpellDamageValues = {}

-- Spell damage of a set amount, raised by the items' magic bonus. Damage
-- that counts stacks uses DealDamage: nothing to count deals nothing.
function SpellDamage(player, amount, what)
  return DealDamage(player, Opponent(player), amount + ItemBonus(player, "magicDamageBonus"),
                    "spell", what)
end

function MeleeDamage(player, amount, what)
  return DealDamage(player, Opponent(player), amount, "melee", what)
end

-- A card's hit with a weapon: its damage, the player's momentum and `extra`.
function WeaponHit(player, slot, what, extra)
  local equipped = player.items[slot]
  if not equipped or equipped.record.itemType > 2 then
    LogText(player.game, player.number, "No weapon to attack with.", what)
    return 0
  end
  return MeleeDamage(player, equipped.record.damage + Stacks(player, "Momentum") + (extra or 0),
                     what)
end

-- The opponent loses a random card of the hand.
function DiscardRandom(player, what)
  local game = player.game
  local target = Opponent(player)
  if #target.hand == 0 then
    LogText(game, player.number, "No token to discard.", what)
    return
  end
  local slot = game.native:GenRand(1, #target.hand + 1, "discard", target.number)
  local card = table.remove(target.hand, slot)
  Emit(game, GameMessage.HideCard, target.number, slot)
  LogText(game, target.number, card.name .. " is discarded.", what)
end

-- Shows the opponent's hand to the player.
function RevealHand(player)
  local target = Opponent(player)
  local records = HandRecords(target)
  Emit(player.game, GameMessage.RevealHand, target.number, #target.hand, table.unpack(records))
end
