-- The duel rules: the duel object, the mulligan, turns, card plays, item
-- uses and the end of the game.
--
-- The client calls the globals Game (the constructor), GameInit,
-- GameAcceptCards, GamePlayCard, GameUseItem, GameEndTurn, GameChatEmote,
-- GameHoverItem and GameResign; players are numbered 1 and 2, hand and item
-- slots count from 1. An action that the rules refuse returns false and
-- changes nothing. Every random number comes from game.native:GenRand, so
-- the seed, the loadouts and the actions decide the whole duel and a replay
-- of the action log repeats it.
--
-- Everything the player sees is a feedback message written with Emit. The
-- payload layouts are in MessageLayouts, in the letters of AppendMessage
-- (B u8, H u16, i u32, s string); "[...]" repeats its letters as many times
-- as the value just before it says. Slots in payloads count from 0, like
-- the native side counts them; card ids are the cards' numericID. Kinds
-- without a layout (17, 20, 45) are not written by these rules.

GameMessage = {
  OpeningHand = 1, HandReplaced = 2, SyncHand = 3, DrawCard = 4, StartTurn = 5, EndTurn = 6,
  PlayCard = 7, WeaponDamage = 8, Damage = 9, ActionFailed = 10, CriticalHit = 11, Miss = 12,
  ShieldBlock = 13, Parry = 14, Evade = 15, HideCard = 16, MarkCard = 17, MoveCardInDeck = 18,
  DeckCount = 19, CopyCard = 20, EffectAdded = 21, EffectRemoved = 22, EffectTriggered = 23,
  EffectPulse = 24, EffectDuration = 25, EffectValue = 26, OutOfTokens = 29, Health = 30,
  GameOver = 31, LogValue = 32, Resign = 33, PassivePlay = 34, LogEntry = 35, ClearFlag = 36,
  CardChoice = 37, PlayerValues = 38, TurnsRemaining = 39, ClassAchievement = 40,
  PerkActivated = 41, ItemActivated = 42, ItemUsed = 43, Emote = 44, Drinks = 45, Retaliate = 46,
  MulliganMark = 47,
}

local M = GameMessage
MessageLayouts = {
  [M.OpeningHand] = "B[H]",        -- card count, card ids
  [M.HandReplaced] = "B[BH]",      -- count, then hand slot and new card id per card
  [M.SyncHand] = "B[H]",           -- the whole hand: count, card ids
  [M.DrawCard] = "BH",             -- hand slot, card id
  [M.StartTurn] = "HBB",           -- turn number, action points, action point cap
  [M.EndTurn] = "H",               -- turn number
  [M.PlayCard] = "BHB",            -- hand slot, card id, cost paid
  [M.WeaponDamage] = "BH",         -- item slot, damage
  [M.Damage] = "Hs",               -- damage taken, source
  [M.ActionFailed] = "s",          -- reason
  [M.CriticalHit] = "H",           -- bonus damage
  [M.Miss] = "",
  [M.ShieldBlock] = "H",           -- damage blocked
  [M.Parry] = "",
  [M.Evade] = "",
  [M.HideCard] = "B",              -- hand slot of the card that leaves the hand
  [M.MoveCardInDeck] = "H",        -- position (from 0, counted from the top) of a card put back
  [M.DeckCount] = "H",             -- cards left in the draw pile
  [M.EffectAdded] = "sBB",         -- effect, stacks, turns (0: until used)
  [M.EffectRemoved] = "s",         -- effect
  [M.EffectTriggered] = "sH",      -- effect, value
  [M.EffectPulse] = "sH",          -- effect, value
  [M.EffectDuration] = "sB",       -- effect, turns left
  [M.EffectValue] = "sB",          -- effect, stacks
  [M.OutOfTokens] = "H",           -- penalty damage
  [M.Health] = "HH",               -- health, maximum health
  [M.GameOver] = "BBHH",           -- winner index (2 draw), turns, gold, shards
  [M.LogValue] = "si",             -- name, value
  [M.Resign] = "B",                -- reason
  [M.PassivePlay] = "B",           -- turns in a row without an action
  [M.LogEntry] = "s",              -- text
  [M.ClearFlag] = "",
  [M.CardChoice] = "HB",           -- card id, chosen option
  [M.PlayerValues] = "B[si]",      -- count, then name and value per value
  [M.TurnsRemaining] = "H",        -- turns left before the duel is a draw
  [M.ClassAchievement] = "sH",     -- hero id, progress
  [M.PerkActivated] = "sB",        -- perk id, level
  [M.ItemActivated] = "Bs",        -- item slot, item id
  [M.ItemUsed] = "BsB",            -- item slot, item id, charges left
  [M.Emote] = "B",                 -- emote number
  [M.Retaliate] = "H",             -- damage
  [M.MulliganMark] = "B",          -- reject mask of the opening hand
}

local kOpeningHand = 4
local kHandLimit = 7
local kMaxTurns = 40
local kMainHand, kOffHand = 1, 2

-- The concrete format of a message: its layout with every group repeated.
local function ExpandLayout(kind, ...)
  local layout = MessageLayouts[kind]
  if not layout then
    error("no layout for feedback message kind " .. tostring(kind), 3)
  end
  local values = { ... }
  local parts, used, last = {}, 0, 0
  local at = 1
  while at <= #layout do
    local letter = layout:sub(at, at)
    if letter == "[" then
      local close = layout:find("]", at, true)
      local group = layout:sub(at + 1, close - 1)
      parts[#parts + 1] = group:rep(last)
      used = used + #group * last
      at = close + 1
    else
      parts[#parts + 1] = letter
      used = used + 1
      last = tonumber(values[used]) or 0
      at = at + 1
    end
  end
  if used ~= select("#", ...) then
    error(string.format("feedback message %d takes %d values, not %d", kind, used,
                        select("#", ...)), 3)
  end
  return table.concat(parts)
end

-- Writes one feedback message about player number `player` (0 for none).
-- The game-over message is the last: what still resolves after a hero fell
-- is not shown.
function Emit(game, kind, player, ...)
  local format = ExpandLayout(kind, ...)
  if game.finished then
    return
  end
  local native = game.native
  native:BeginMessage(kind, player)
  if #format > 0 then
    native:AppendMessage(format, ...)
  end
  native:EndMessage()
end

-- --- Players ----------------------------------------------------------------

function Opponent(player)
  return player.game.players[3 - player.number]
end

-- A value of the hero's actions at its level: the default plus the level
-- modifiers, such as Value(player, "Riposte", "damage").
function Value(player, action, name)
  return player.values[action .. ":" .. name] or 0
end

-- The sum of one number over the equipped items.
function ItemBonus(player, key)
  local sum = 0
  for slot = 1, 4 do
    local equipped = player.items[slot]
    if equipped then
      sum = sum + equipped.record[key]
    end
  end
  return sum
end

local function Clamp(value, low, high)
  return math.max(low, math.min(high, value))
end

local function IsEmptyId(id)
  return id == nil or id == "" or id == "none"
end

local function NewPlayer(game, number, config)
  local db = game.db
  local deck = db:FindDeck(config.deckID)
  if not deck then
    error("unknown hero '" .. tostring(config.deckID) .. "'")
  end
  local stats = config.accountStats or {}
  local player = {
    game = game, number = number, deck = deck, config = config, stats = stats,
    items = {}, hand = {}, drawPile = {}, effects = {}, values = {},
    turnsTaken = 0, fatigue = 0, passiveTurns = 0, acted = false, accepted = false,
    cardsPlayed = 0, hitThisTurn = false, extraOpeningCards = 0,
  }
  player.level = Clamp(math.floor(tonumber(stats[deck.id .. "_level"]) or 1), 1,
                       math.max(deck.numLevels, 1))

  for _, value in ipairs(deck.defaultValues) do
    player.values[value.actionName .. ":" .. value.valueName] = value.value
  end
  for level = 1, math.min(player.level, deck.numLevels) do
    for _, modifier in ipairs(deck:GetLevelModifiers(level)) do
      local key = modifier.actionName .. ":" .. modifier.valueName
      player.values[key] = (player.values[key] or 0) + modifier.value
    end
  end

  for slot = 1, 4 do
    local id = config.itemIDList[slot]
    if not IsEmptyId(id) then
      local item = db:FindItem(id)
      if not item then
        error("unknown item '" .. id .. "'")
      end
      player.items[slot] = { record = item, charges = item.charges, usedTurn = -1 }
    end
  end

  local health = deck.numLevels > 0 and deck:GetLevelHealth(player.level) or 30
  if (config.healthMaxOverride or 0) > 0 then
    health = config.healthMaxOverride
  end
  player.maxHealth = health + ItemBonus(player, "healthBonus")
  player.health = player.maxHealth
  player.apCap = deck.actionPointsCap + ItemBonus(player, "actionPointsCapBonus")
  player.ap = 0

  -- The draw pile: every copy of every card but the expansion cards, the
  -- top card last.
  for index = 1, deck.numCards + deck.numExpansionCards do
    local card = deck:GetCard(index)
    if card.cardExpansion == 0 then
      for _ = 1, card.count do
        player.drawPile[#player.drawPile + 1] = card
      end
    end
  end
  local pile = player.drawPile
  for last = #pile, 2, -1 do
    local other = game.native:GenRand(1, last + 1, "deck", number)
    pile[last], pile[other] = pile[other], pile[last]
  end
  return player
end

-- Calls the hero's, the perk's and the items' set-up functions.
local function PreparePlayer(game, player)
  local heroInit = _G[player.deck.playerInitFunction]
  if type(heroInit) == "function" then
    heroInit(game, player)
  end

  local perkId = player.config.perkID
  if not IsEmptyId(perkId) then
    local perk = game.db:FindPerk(perkId)
    local levels = perk and perk.levels or {}
    local level = Clamp(math.floor(tonumber(player.stats["perk_" .. perkId]) or 0), 0, #levels)
    local apply = perk and _G[perk.initFunc]
    if level > 0 and type(apply) == "function" then
      apply(game, player, levels[level].perkVal)
      Emit(game, M.PerkActivated, player.number, perk.id, level)
    end
  end

  for slot = 1, 4 do
    local equipped = player.items[slot]
    local init = equipped and _G[equipped.record.initFunction]
    if type(init) == "function" then
      init(game, player, equipped.record, slot)
    end
  end
end

local function SendPlayerValues(game, player)
  Emit(game, M.PlayerValues, player.number, 3, "actionPoints", player.ap, "actionPointsCap",
       player.apCap, "health", player.health)
end

-- --- Effects ------------------------------------------------------------------

function Stacks(player, name)
  local effect = player.effects[name]
  return effect and effect.stacks or 0
end

-- Adds stacks of an effect; `turns` (0 or nil: until used up) counts down
-- at the start of the owner's turns.
function AddEffect(player, name, stacks, turns)
  if stacks <= 0 then
    return
  end
  local game = player.game
  local effect = player.effects[name]
  if effect then
    effect.stacks = effect.stacks + stacks
    Emit(game, M.EffectValue, player.number, name, effect.stacks)
  else
    player.effects[name] = { stacks = stacks, turns = turns or 0 }
    Emit(game, M.EffectAdded, player.number, name, stacks, turns or 0)
  end
end

function SetStacks(player, name, stacks)
  if stacks <= 0 then
    RemoveEffect(player, name)
  elseif player.effects[name] then
    player.effects[name].stacks = stacks
    Emit(player.game, M.EffectValue, player.number, name, stacks)
  else
    AddEffect(player, name, stacks)
  end
end

function RemoveEffect(player, name)
  if player.effects[name] then
    player.effects[name] = nil
    Emit(player.game, M.EffectRemoved, player.number, name)
  end
end

-- Uses up a one-shot effect: its stacks, or nil when the player has none.
function TakeEffect(player, name)
  local stacks = Stacks(player, name)
  if stacks == 0 then
    return nil
  end
  Emit(player.game, M.EffectTriggered, player.number, name, stacks)
  RemoveEffect(player, name)
  return stacks
end

-- --- Health and the end of the game -------------------------------------------

local function EndGame(game, winnerIndex)
  if game.gameResult then
    return
  end
  game.gameResult = winnerIndex
  game.phase = "over"
  local winner = game.players[winnerIndex + 1]
  if winner then
    Emit(game, M.LogEntry, 0, winner.deck.name .. " wins.")
    Emit(game, M.ClassAchievement, winner.number, winner.deck.id, 1)
  else
    Emit(game, M.LogEntry, 0, "The duel is a draw.")
  end
  -- Rewards of local duels are the menus' business; the game server fills
  -- them in online.
  Emit(game, M.GameOver, 0, winnerIndex, game.turnNr, 0, 0)
  game.finished = true
end

function CheckGameOver(game)
  if game.gameResult then
    return true
  end
  local down1 = game.players[1].health <= 0
  local down2 = game.players[2].health <= 0
  if not (down1 or down2) then
    return false
  end
  EndGame(game, (down1 and down2) and 2 or (down1 and 1 or 0))
  return true
end

local function Roll(game, chance)
  return chance > 0 and game.native:GenRand(0, 100, nil, 1) < chance
end

-- Deals damage of a kind ("melee", "weapon", "ranged", "spell" or "effect")
-- from `source` (nil for none) and answers the damage that got through.
-- Attacks can miss, be evaded or parried, and are answered by retaliation.
function DealDamage(source, target, amount, kind, what)
  local game = target.game
  if game.gameResult or amount <= 0 then
    return 0
  end
  local attack = kind == "melee" or kind == "weapon"
  if attack and source and TakeEffect(source, "Feinted") then
    Emit(game, M.Miss, source.number)
    return 0
  end
  if attack and (TakeEffect(target, "Evade") or
                 Roll(game, target.deck.evadeChance + ItemBonus(target, "evadeBonus"))) then
    Emit(game, M.Evade, target.number)
    return 0
  end
  if kind == "weapon" then
    if Roll(game, ItemBonus(target, "parryChance") + ItemBonus(target, "parryBonus")) then
      Emit(game, M.Parry, target.number)
      return 0
    end
    local blocked = math.min(amount - 1,
                             ItemBonus(target, "defense") + ItemBonus(target, "defenseBonus"))
    if blocked > 0 then
      Emit(game, M.ShieldBlock, target.number, blocked)
      amount = amount - blocked
    end
  end
  if kind == "spell" and TakeEffect(target, "Ward") then
    return 0
  end
  local bulwark = Stacks(target, "Bulwark")
  if bulwark > 0 and kind ~= "effect" then
    local absorbed = math.min(bulwark, amount)
    Emit(game, M.EffectTriggered, target.number, "Bulwark", absorbed)
    SetStacks(target, "Bulwark", bulwark - absorbed)
    amount = amount - absorbed
    if amount == 0 then
      return 0
    end
  end

  target.health = math.max(0, target.health - amount)
  target.hitThisTurn = true
  Emit(game, M.Damage, target.number, amount, what)
  Emit(game, M.Health, target.number, target.health, target.maxHealth)
  Emit(game, M.LogValue, target.number, "damage", amount)
  if CheckGameOver(game) then
    return amount
  end

  if attack and source then
    local riposte = TakeEffect(target, "Riposte")
    if not riposte and Roll(game, target.deck.retaliateChance) then
      riposte = 1
    end
    if riposte then
      Emit(game, M.Retaliate, target.number, riposte)
      DealDamage(target, source, riposte, "effect", "Retaliation")
    end
  end
  return amount
end

function Heal(player, amount, what)
  local game = player.game
  if game.gameResult or amount <= 0 then
    return
  end
  player.health = math.min(player.maxHealth, player.health + amount)
  Emit(game, M.Health, player.number, player.health, player.maxHealth)
  Emit(game, M.LogEntry, player.number, what .. " heals " .. amount .. ".")
end

-- --- Cards ------------------------------------------------------------------

-- Draws the top card into the hand. An empty pile costs health, more each
-- time; a full hand loses the card.
function DrawCard(player)
  local game = player.game
  if game.gameResult then
    return nil
  end
  local pile = player.drawPile
  if #pile == 0 then
    player.fatigue = player.fatigue + 1
    Emit(game, M.OutOfTokens, player.number, player.fatigue)
    DealDamage(nil, player, player.fatigue, "effect", "Out of tokens")
    return nil
  end
  local card = table.remove(pile)
  if #player.hand >= kHandLimit then
    Emit(game, M.ActionFailed, player.number, "Hand full: " .. card.name .. " is lost.")
  else
    player.hand[#player.hand + 1] = card
    Emit(game, M.DrawCard, player.number, #player.hand - 1, card.numericID)
  end
  Emit(game, M.DeckCount, player.number, #pile)
  return card
end

local function HandIds(player)
  local ids = {}
  for slot, card in ipairs(player.hand) do
    ids[slot] = card.numericID
  end
  return ids
end

-- What a card costs now: its cost or cost function, the opponent's taunt
-- and the witch's candle.
function CardCost(player, card)
  local cost = card.cost
  local costFunction = _G[card.costFunction]
  if type(costFunction) == "function" then
    cost = costFunction(player.game, player, card)
  end
  cost = cost + Stacks(player, "Taunted")
  if Stacks(player, "BlackCandle") > 0 and card:HasTag("curse") then
    cost = 0
  end
  return math.max(0, cost)
end

local function Record(game, number, action, slot, argument)
  game.actionLog[#game.actionLog + 1] = {
    playerIndex = number, turnNr = game.turnNr, action = action, actionSlot = slot,
    actionArg = argument,
  }
end

-- --- Turns ------------------------------------------------------------------

local function StartTurn(game)
  local player = game.players[game.active]
  player.turnsTaken = player.turnsTaken + 1
  player.hitThisTurn = false
  player.ap = math.min(player.apCap, player.deck.actionPoints + player.turnsTaken - 1)
  if player.turnsTaken == 1 then
    player.ap = player.ap + ItemBonus(player, "initialActionPointsBonus")
  end
  local lost = (TakeEffect(player, "Hamstrung") or 0) + (TakeEffect(player, "Stunned") or 0)
  player.ap = math.max(0, player.ap - lost)
  Emit(game, M.StartTurn, player.number, game.turnNr, player.ap, player.apCap)

  -- Effects that last some turns run down; the hex burns; bulwark crumbles.
  local names = {}
  for name in pairs(player.effects) do
    names[#names + 1] = name
  end
  table.sort(names)
  for _, name in ipairs(names) do
    local effect = player.effects[name]
    if effect.turns > 0 then
      effect.turns = effect.turns - 1
      if effect.turns == 0 then
        RemoveEffect(player, name)
      else
        Emit(game, M.EffectDuration, player.number, name, effect.turns)
      end
    end
  end
  local hex = Stacks(player, "Hexed")
  if hex > 0 then
    Emit(game, M.EffectPulse, player.number, "Hexed", hex)
    DealDamage(nil, player, hex, "effect", "Hexed")
  end
  if not TakeEffect(player, "StandFast") then
    SetStacks(player, "Bulwark", Stacks(player, "Bulwark") - 1)
  end
  if game.gameResult then
    return
  end
  local left = kMaxTurns - game.turnNr
  if left < 5 then
    Emit(game, M.TurnsRemaining, 0, left)
  end
  SendPlayerValues(game, player)
  DrawCard(player)
end

local function StartDuel(game)
  game.phase = "play"
  game.turnNr = 1
  game.active = 1
  Emit(game, M.ClearFlag, 0)
  for _, player in ipairs(game.players) do
    local ids = HandIds(player)
    Emit(game, M.SyncHand, player.number, #ids, table.unpack(ids))
  end
  StartTurn(game)
end

-- The player whose turn it is, when that is `number` and the duel runs.
local function ActivePlayer(game, number)
  if not game or game.phase ~= "play" or number ~= game.active then
    return nil
  end
  return game.players[number]
end

-- --- The client's entry points --------------------------------------------------

function Game(native, db, mode, playerConfigs)
  local game = {
    native = native, db = db, gameMode = mode, actionLog = {}, turnNr = 0, phase = "mulligan",
    active = 1, players = {},
  }
  for number = 1, 2 do
    game.players[number] = NewPlayer(game, number, playerConfigs[number])
  end
  for _, player in ipairs(game.players) do
    PreparePlayer(game, player)
    Emit(game, M.Health, player.number, player.health, player.maxHealth)
  end
  for _, player in ipairs(game.players) do
    for _ = 1, math.min(kHandLimit, kOpeningHand + player.extraOpeningCards) do
      player.hand[#player.hand + 1] = table.remove(player.drawPile)
    end
    local ids = HandIds(player)
    Emit(game, M.OpeningHand, player.number, #ids, table.unpack(ids))
    Emit(game, M.DeckCount, player.number, #player.drawPile)
  end
  return game
end

-- Runs once when a tavern duel is created or a log is replayed. It changes
-- nothing that the duel's messages or draws depend on, so a duel created
-- without it replays the same.
function GameInit()
  local game = g_game
  if not game or game.initialised then
    return false
  end
  game.initialised = true
  PelluxLog(string.format("Duel of %s and %s, game mode %d.", game.players[1].deck.id,
                          game.players[2].deck.id, game.gameMode))
  return true
end

-- The opening hand: rejects[i] sends card i back. Replacements come from
-- the top of the pile, then the cards sent back go into it at random places.
function GameAcceptCards(number, rejects)
  local game = g_game
  local player = game and game.players[number]
  if not player or game.phase ~= "mulligan" or player.accepted or type(rejects) ~= "table" then
    return false
  end
  local mask, returned, changes = 0, {}, {}
  for slot = 1, #player.hand do
    if rejects[slot] and #player.drawPile > #returned then
      mask = mask + 2 ^ (slot - 1)
      returned[#returned + 1] = player.hand[slot]
      player.hand[slot] = table.remove(player.drawPile)
      changes[#changes + 1] = slot - 1
      changes[#changes + 1] = player.hand[slot].numericID
    end
  end
  Record(game, number, nil, 0, mask)
  player.accepted = true
  Emit(game, M.MulliganMark, number, mask)
  Emit(game, M.HandReplaced, number, #returned, table.unpack(changes))
  for _, card in ipairs(returned) do
    local pile = player.drawPile
    local at = game.native:GenRand(1, #pile + 2, "deck", number)
    table.insert(pile, at, card)
    Emit(game, M.MoveCardInDeck, number, #pile - at)
  end
  if game.players[1].accepted and game.players[2].accepted then
    StartDuel(game)
  end
  return true
end

-- Plays hand card `slot`; `argument` picks the option of a card that offers
-- two (0 or 1).
function GamePlayCard(number, slot, argument)
  local game = g_game
  local player = ActivePlayer(game, number)
  local card = player and player.hand[slot]
  if not card then
    return false
  end
  local option = 0
  if card.hasOption then
    if argument ~= 0 and argument ~= 1 then
      return false
    end
    option = argument
  end
  local cost = CardCost(player, card)
  if cost > player.ap then
    return false
  end
  local perform = _G[card.func]
  if type(perform) ~= "function" then
    error("card '" .. card.id .. "' has no function '" .. card.func .. "'")
  end

  player.ap = player.ap - cost
  table.remove(player.hand, slot)
  Record(game, number, card, slot, argument)
  player.acted = true
  player.cardsPlayed = player.cardsPlayed + 1
  TakeEffect(player, "Taunted")
  if card:HasTag("curse") then
    TakeEffect(player, "BlackCandle")
  end
  Emit(game, M.PlayCard, number, slot - 1, card.numericID, cost)
  if card.hasOption then
    Emit(game, M.CardChoice, number, card.numericID, option)
  end
  Emit(game, M.LogEntry, number, player.deck.name .. " plays " .. card.name .. ".")
  perform(game, player, card, option)
  if not game.gameResult then
    SendPlayerValues(game, player)
  end
  return true
end

-- The action point cost of using an item: its own cost, else 2 for a
-- main-hand weapon and 1 for anything else.
local function ItemCost(item)
  if item.cost > 0 then
    return item.cost
  end
  return item.itemType <= 1 and 2 or 1
end

-- Attacks with the weapon in `slot`; the critical chance adds the trinkets'.
function WeaponAttack(player, slot)
  local game = player.game
  local item = player.items[slot].record
  local damage = item.damage + Stacks(player, "Momentum") +
                 (slot == kMainHand and item.mainhandDamageBonus or item.offhandDamageBonus)
  if Roll(game, item.critChance + ItemBonus(player, "critBonus")) then
    local bonus = item.critValue + (slot == kOffHand and item.critValue2 or 0)
    Emit(game, M.CriticalHit, player.number, bonus)
    damage = damage + bonus
  end
  Emit(game, M.WeaponDamage, player.number, slot - 1, damage)
  return DealDamage(player, Opponent(player), damage, "weapon", item.name)
end

-- Uses the item in `slot`, at most once a turn, through its function
-- (weapons and shields get the standard ones from the play material);
-- trinkets without a function cannot be used.
function GameUseItem(number, slot)
  local game = g_game
  local player = ActivePlayer(game, number)
  local equipped = player and player.items[slot]
  if not equipped or equipped.usedTurn == game.turnNr then
    return false
  end
  local item = equipped.record
  local perform = _G[item.func]
  if type(perform) ~= "function" then
    return false
  end
  if item.charges > 0 and equipped.charges <= 0 then
    return false
  end
  local ready = _G[item.readyFunction]
  if type(ready) == "function" and not ready(game, player, item) then
    return false
  end
  local cost = ItemCost(item)
  if cost > player.ap then
    return false
  end

  player.ap = player.ap - cost
  equipped.usedTurn = game.turnNr
  if item.charges > 0 then
    equipped.charges = equipped.charges - 1
  end
  Record(game, number, item, slot, 0)
  player.acted = true
  Emit(game, M.ItemUsed, number, slot - 1, item.id, equipped.charges)
  perform(game, player, item, slot)
  if not game.gameResult then
    SendPlayerValues(game, player)
  end
  return true
end

function GameEndTurn(number, timedOut)
  local game = g_game
  local player = ActivePlayer(game, number)
  if not player then
    return false
  end
  Record(game, number, nil, 0, 0)
  if player.acted then
    player.passiveTurns = 0
  else
    player.passiveTurns = player.passiveTurns + 1
    if player.passiveTurns >= 2 then
      Emit(game, M.PassivePlay, number, player.passiveTurns)
    end
  end
  player.acted = false
  Emit(game, M.EndTurn, number, game.turnNr)
  if game.turnNr >= kMaxTurns then
    EndGame(game, 2)
    return true
  end
  game.turnNr = game.turnNr + 1
  game.active = 3 - number
  StartTurn(game)
  return true
end

function GameChatEmote(number, emote)
  local game = g_game
  if game and game.players[number] then
    Emit(game, M.Emote, number, emote)
  end
end

-- Only the other side cares where a player points; nothing to do here.
function GameHoverItem(number, item, value)
end

function GameResign(number, reason)
  local game = g_game
  if not game or not game.players[number] or game.gameResult then
    return
  end
  Emit(game, M.Resign, number, reason)
  EndGame(game, 2 - number)
end
