-- The Witch's cards. Hexed stacks burn their bearer at the start of each of
-- its turns.

function WitchInit(game, player)
end

SpellDamageValues["Boneflare:damage"] = true
SpellDamageValues["EmberDrain:damage"] = true

function Wither(game, player, card)
  AddEffect(Opponent(player), "Hexed", Value(player, "Wither", "stacks"))
end

function Boneflare(game, player, card)
  SpellDamage(player, Value(player, "Boneflare", "damage"), card)
end

function GraveWhisper(game, player, card, option)
  if option == 0 then
    DrawCards(player, 2)
  else
    RevealHand(player)
  end
end

function SoulTithe(game, player, card)
  local taken = DealDamage(player, Opponent(player), Stacks(Opponent(player), "Hexed"), "spell",
                           card)
  Heal(player, taken, card)
end

function WardOfAsh(game, player, card)
  AddEffect(player, "Ward", 1)
end

function CrookedMirror(game, player, card)
  local stacks = Stacks(player, "Hexed")
  if stacks == 0 then
    LogText(game, player.number, "No hex to turn.", card)
    return
  end
  RemoveEffect(player, "Hexed")
  AddEffect(Opponent(player), "Hexed", stacks)
end

function EmberDrain(game, player, card)
  SpellDamage(player, Value(player, "EmberDrain", "damage"), card)
  player.ap = math.min(player.apCap, player.ap + 1)
end

function HollowGaze(game, player, card)
  DiscardRandom(player, card)
end

function BlackCandle(game, player, card)
  AddEffect(player, "BlackCandle", 1)
end

function CovenRelic(game, player, card)
  local target = Opponent(player)
  AddEffect(target, "Hexed", Stacks(target, "Hexed"))
end
