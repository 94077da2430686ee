-- The duel rules: the duel object, the mulligan, turns, card plays, item
-- uses and the end of the game.
--
-- The client calls the globals Game (the constructor), GameInit,
-- GameAcceptCards, GamePlayCard, GameUseItem, GameEndTurn, GameChatEmote,
-- GameHoverItem and GameResign; players are numbered 1 and 2, hand and item
-- slots count from 1. An action that the rules refuse returns false and
-- changes nothing. Every random number comes from game.native:GenRand, so
-- the seed, the loadouts and the actions decide the whole duel and a replay
-- of the action log repeats it (only whether a turn ran out of time is not
-- in the log: a replay ends every turn in time).
--
-- Everything the player sees is a feedback message written with Emit, in
-- the layouts that the duel screen reads. The layouts are in
-- MessageLayouts, in the letters of AppendMessage (B u8, b i8, H u16, h i16,
-- I u32, i i32, s string); "#" marks the count that a following "[...]"
-- repeats by, and a closing "(...)" repeats to the last value. Players in
-- messages are numbers 1 and 2 (0 for none); hand, item and card positions
-- count from 1, cards by their position in the deck's card list.

GameMessage = {
  OpeningHand = 1, HandReplaced = 2, SyncHand = 3, DrawCard = 4, StartTurn = 5, EndTurn = 6,
  PlayCard = 7, WeaponDamage = 8, Damage = 9, Heal = 10, CriticalHit = 11, Miss = 12,
  ShieldBlock = 13, Parry = 14, Evade = 15, HideCard = 16, ReturnCardToDeck = 17,
  MoveCardInDeck = 18, RevealHand = 19, CopyCard = 20, EffectAdded = 21, EffectRemoved = 22,
  EffectTriggered = 23, EffectPulse = 24, EffectDuration = 25, EffectValue = 26,
  OutOfTokens = 29, Health = 30, GameOver = 31, LogValue = 32, Resign = 33, PassivePlay = 34,
  LogEntry = 35, EndLogAction = 36, CardChoice = 37, PlayerValues = 38, TurnsRemaining = 39,
  ClassAchievement = 40, PerkActivated = 41, ItemActivated = 42, PerkTriggered = 43, Emote = 44,
  Drinks = 45, Retaliate = 46, MulliganMark = 47,
}

local M = GameMessage
-- The library functions of every action, as upvalues rather than two
-- table reads per call.
local min, max, floor = math.min, math.max, math.floor
local unpack, remove = table.unpack, table.remove
-- A hand card: owner (1 own deck), card, playable, current cost, effect id.
local kHandCard = "BBBBI"
-- An item slot: usable, readiness in percent, AP cost, value, charges.
local kItemRecord = "BBBHB"
MessageLayouts = {
  [M.OpeningHand] = "#B[B]",                       -- count, cards
  [M.HandReplaced] = "(BB)",                       -- per card: hand slot, new card
  [M.SyncHand] = string.rep("h", 18) .. string.rep(kItemRecord, 4) .. "#BB[" .. kHandCard .. "]",
  [M.DrawCard] = kHandCard,
  [M.StartTurn] = "H",                             -- turn number
  [M.EndTurn] = "HB",                              -- turn number, ran out of time
  [M.PlayCard] = "BBBBB",                          -- hand slot, owner, card, cost paid, option
  [M.WeaponDamage] = "B",                          -- item slot
  [M.Damage] = "BHHBIBs",                          -- target, amount, health after, damage type,
                                                   -- effect id, source type, source id
  [M.Heal] = "BHHIBs",                             -- target, amount, health after, effect id,
                                                   -- source type, source id
  [M.CriticalHit] = "Bs",                          -- item slot, text
  [M.Miss] = "B",                                  -- item slot
  [M.ShieldBlock] = "BBB",                         -- blocked, quiet, shield spent
  [M.Parry] = "H",                                 -- damage parried
  [M.Evade] = "H",                                 -- damage evaded
  [M.HideCard] = "B",                              -- hand slot
  [M.ReturnCardToDeck] = "B",                      -- hand slot
  [M.MoveCardInDeck] = "BBB",                      -- from, card, deck (0 own)
  [M.RevealHand] = "#B[" .. kHandCard .. "]",
  [M.CopyCard] = "BBB",                            -- from, card, deck (0 own)
  [M.EffectAdded] = "BsIbbBBBs",                   -- source type, source id, effect id,
                                                   -- duration, value, polarity, delayed,
                                                   -- description, log text
  [M.EffectRemoved] = "I",
  [M.EffectTriggered] = "I",
  [M.EffectPulse] = "I",
  [M.EffectDuration] = "Ib",
  [M.EffectValue] = "Iii",                         -- effect id, value, logged value (0 none)
  [M.OutOfTokens] = "B",                           -- penalty
  [M.Health] = "H",                                -- health
  [M.GameOver] = "BHhhhh",                         -- winner (2 draw), turns, health and
                                                   -- maximum of players 1 and 2; no rewards
  [M.LogValue] = "BI",                             -- unused, value
  [M.Resign] = "B",                                -- reason
  [M.PassivePlay] = "BB",                          -- state, limit (both doubled)
  [M.LogEntry] = "IBss",                           -- effect id, source type, source id, text
  [M.EndLogAction] = "",
  [M.CardChoice] = "BB",                           -- hand slots of the player and the other
  [M.PlayerValues] = "(si)",                       -- name and value pairs
  [M.TurnsRemaining] = "i",                        -- turns left (negative: none shown)
  [M.ClassAchievement] = "i",                      -- progress
  [M.PerkActivated] = "sii",                       -- perk id, level, icon (1 the perk's)
  [M.ItemActivated] = "I",                         -- item slot
  [M.PerkTriggered] = "s",                         -- perk id
  [M.Emote] = "B",                                 -- emote type
  [M.Drinks] = "B",
  [M.Retaliate] = "B",                             -- unused
  [M.MulliganMark] = "BB",                         -- hand position from 0, mark
}

local kOpeningHand = 4
local kHandLimit = 7
local kMaxTurns = 40
local kPassiveLimit = 6
local kMainHand, kOffHand = 1, 2
-- Source types of log lines and effects: the action types of cards, items
-- and perks, 255 for none.
local kNoSource = 255

-- Writes one feedback message about player number `player` (0 for none),
-- its values laid out by the layout of its kind (the native writer reads
-- the layouts). The game-over messages are the last: what still resolves
-- after a hero fell is only checked against its layout, not shown.
--
-- The message methods of each native duel object are looked up once: the
-- rules write hundreds of messages a duel.
local messageMethods = setmetatable({}, { __mode = "k" })

function Emit(game, kind, player, ...)
  local native = game.native
  local methods = messageMethods[native]
  if not methods then
    methods = { native.WriteMessage, native.CheckMessage }
    messageMethods[native] = methods
  end
  methods[game.finished and 2 or 1](native, MessageLayouts[kind], kind, player, ...)
end

-- The source fields of a log line: a card, an item or a perk record, or
-- nil for none. A card of the duel `game` (when given) has them copied.
function SourceOf(what, game)
  if what == nil or type(what) == "string" then
    return kNoSource, ""
  end
  local known = game and game.cardFields[what]
  if known then
    return known.actionType, known.id
  end
  return what.actionType, what.id
end

-- A line of free text in the combat log; player 0 for a neutral line.
function LogText(game, player, text, source)
  local sourceType, sourceId = SourceOf(source, game)
  Emit(game, M.LogEntry, player, 0, sourceType, sourceId, text)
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

-- The sum of one number over the equipped items. The items are set when the
-- player is made and an item's numbers are play material, so each sum is
-- worked out once per player.
-- The fields of an item record that the duel reads, copied in one call
-- when the item is equipped (as CopyCardFields does for cards).
local kItemFieldNames = {
  "healthBonus", "actionPointsCapBonus", "initialActionPointsBonus", "mainhandDamageBonus",
  "offhandDamageBonus", "magicDamageBonus", "dotBonus", "defenseBonus", "critBonus",
  "parryBonus", "evadeBonus", "parryChance", "defense", "damage", "charges", "cost", "itemType",
  "func", "readyFunction",
}

local function CopyItemFields(item)
  return item:Fields(kItemFieldNames)
end

function ItemBonus(player, key)
  local sums = player.itemBonuses
  if not sums then
    sums = {}
    player.itemBonuses = sums
  end
  local sum = sums[key]
  if sum == nil then
    sum = 0
    for slot = 1, 4 do
      local equipped = player.items[slot]
      if equipped then
        local value = equipped.copied[key]
        if value == nil then
          value = equipped.record[key]
        end
        sum = sum + value
      end
    end
    sums[key] = sum
  end
  return sum
end

-- The numbers of the player's deck record that every turn, attack and sync
-- reads, copied once a duel (as CardFields does for cards).
local function DeckFields(player)
  local fields = player.deckFields
  if not fields then
    local deck = player.deck
    fields = {
      stateKeyword = deck.stateKeyword, actionPoints = deck.actionPoints,
      evadeChance = deck.evadeChance, retaliateChance = deck.retaliateChance,
      focusedMindChance = deck.focusedMindChance,
    }
    player.deckFields = fields
  end
  return fields
end

local function Clamp(value, low, high)
  return max(low, min(high, value))
end

local function IsEmptyId(id)
  return id == nil or id == "" or id == "none"
end

-- The fields of a card record that the duel reads, copied into a plain
-- table in one call once a duel (game.cardFields): a record's field is a
-- call into the engine, and the play material does not change during a duel.
local kCardFieldNames = {
  "cost", "costFunction", "indexInDeck", "hasOption", "func", "cardExpansion", "count",
  "actionType", "id",
}

local function CopyCardFields(game, card)
  local known = card:Fields(kCardFieldNames)
  game.cardFields[card] = known
  return known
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
    -- Hand cards a critical hit put out of play for this player's next turn,
    -- and those it made dearer: card -> { amount, turns left }.
    silencedCards = {}, dearerCards = {},
  }
  player.level = Clamp(floor(tonumber(stats[deck.id .. "_level"]) or 1), 1,
                       max(deck.numLevels, 1))

  for _, value in ipairs(deck.defaultValues) do
    player.values[value.actionName .. ":" .. value.valueName] = value.value
  end
  for level = 1, min(player.level, deck.numLevels) do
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
      local copied = CopyItemFields(item)
      player.items[slot] = { record = item, copied = copied, charges = copied.charges, usedTurn = -1 }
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
    local fields = CopyCardFields(game, card)
    if fields.cardExpansion == 0 then
      for _ = 1, fields.count do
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
    local level = Clamp(floor(tonumber(player.stats["perk_" .. perkId]) or 0), 0, #levels)
    local apply = perk and _G[perk.initFunc]
    if level > 0 and type(apply) == "function" then
      Emit(game, M.PerkActivated, player.number, perk.id, level, 1)
      game.source = perk
      apply(game, player, levels[level].perkVal)
      game.source = nil
      Emit(game, M.PerkTriggered, player.number, perk.id)
    end
  end

  for slot = 1, 4 do
    local equipped = player.items[slot]
    local init = equipped and _G[equipped.record.initFunction]
    if type(init) == "function" then
      game.source = equipped.record
      init(game, player, equipped.record, slot)
      game.source = nil
    end
  end
end

-- The card values that the hand's descriptions show.
local function SendPlayerValues(game, player)
  Emit(game, M.PlayerValues, player.number, "actionPoints", player.ap, "actionPointsCap",
       player.apCap, "health", player.health)
end

-- The numbers that the cards' texts fill in ("{key:name}" in a text reads
-- "<card name>:name"): for every card of the deck, the hero's values of the
-- card's function at the player's level, the items' magic bonus added to
-- the spell damage that takes it (SpellDamageValues of cards_common.lua).
-- The play material does not change during a duel, so once is enough.
local function SendCardValues(game, player)
  local keys = {}
  for key in pairs(player.values) do
    keys[#keys + 1] = key
  end
  table.sort(keys)
  local magic = ItemBonus(player, "magicDamageBonus")
  local out = {}
  local deck = player.deck
  for index = 1, deck.numCards + deck.numExpansionCards do
    local card = deck:GetCard(index)
    local prefix = card:Fields({ "func" }).func .. ":"
    for _, key in ipairs(keys) do
      if key:sub(1, #prefix) == prefix then
        local value = player.values[key]
        if SpellDamageValues[key] then
          value = value + magic
        end
        out[#out + 1] = card.name .. ":" .. key:sub(#prefix + 1)
        out[#out + 1] = value
      end
    end
  end
  if #out > 0 then
    Emit(game, M.PlayerValues, player.number, unpack(out))
  end
end

-- --- Effects ------------------------------------------------------------------

function Stacks(player, name)
  local effect = player.effects[name]
  return effect and effect.stacks or 0
end

-- Adds stacks of an effect; `turns` (0 or nil: until used up) counts down
-- at the start of the owner's turns.
-- Effects that hinder their bearer; the board shows them as negative.
local kHindrances = { Hexed = true, Stunned = true, Taunted = true, Hamstrung = true,
                      Feinted = true, Bleeding = true, Burning = true, Silenced = true,
                      Rattled = true }

local function SmallNumber(value)
  return max(-128, min(127, value))
end

-- The source of an effect is the card, item or perk whose action is being
-- resolved (game.source), or none. `description` picks the part of the
-- source's text that the board's tooltip shows (255: its critical hit).
function AddEffect(player, name, stacks, turns, description)
  if stacks <= 0 then
    return
  end
  local game = player.game
  local effect = player.effects[name]
  if effect then
    effect.stacks = effect.stacks + stacks
    Emit(game, M.EffectValue, player.number, effect.id, effect.stacks, 0)
    -- A fresh dose of a lasting effect lasts as long as a new one would.
    if (turns or 0) > effect.turns and effect.turns > 0 then
      effect.turns = turns
      Emit(game, M.EffectDuration, player.number, effect.id, SmallNumber(turns))
    end
  else
    game.nextEffectId = (game.nextEffectId or 0) + 1
    effect = { id = game.nextEffectId, stacks = stacks, turns = turns or 0 }
    player.effects[name] = effect
    local sourceType, sourceId = SourceOf(game.source, game)
    Emit(game, M.EffectAdded, player.number, sourceType, sourceId, effect.id,
         SmallNumber(effect.turns), SmallNumber(stacks), kHindrances[name] and 2 or 1, 0,
         description or 0,
         name .. " " .. stacks .. ".")
  end
end

function SetStacks(player, name, stacks)
  if stacks <= 0 then
    RemoveEffect(player, name)
  elseif player.effects[name] then
    player.effects[name].stacks = stacks
    Emit(player.game, M.EffectValue, player.number, player.effects[name].id, stacks, 0)
  else
    AddEffect(player, name, stacks)
  end
end

function RemoveEffect(player, name)
  local effect = player.effects[name]
  if effect then
    player.effects[name] = nil
    Emit(player.game, M.EffectRemoved, player.number, effect.id)
  end
end

-- Uses up a one-shot effect: its stacks, or nil when the player has none.
function TakeEffect(player, name)
  local stacks = Stacks(player, name)
  if stacks == 0 then
    return nil
  end
  Emit(player.game, M.EffectTriggered, player.number, player.effects[name].id)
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
    LogText(game, 0, winner.deck.name .. " wins.")
    Emit(game, M.ClassAchievement, winner.number, 1)
  else
    LogText(game, 0, "The duel is a draw.")
  end
  -- One message for each player, with that player's rewards: those of
  -- local duels are the menus' business, the game server fills them in
  -- online.
  local one, two = game.players[1], game.players[2]
  for _, player in ipairs(game.players) do
    Emit(game, M.GameOver, player.number, winnerIndex, game.turnNr, one.health, one.maxHealth,
         two.health, two.maxHealth)
  end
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

-- How the duel screen tells damage: weapon 1, magic 2, over time 3, other 4
-- and 5.
local kDamageTypes = { weapon = 1, spell = 2, dot = 3, melee = 4, ranged = 5, effect = 5 }

-- Deals damage of a kind ("melee", "weapon", "ranged", "spell", "dot" or
-- "effect") from player `source` (nil for none) and answers the damage that
-- got through. `what` is the card or item that deals it, or a text for
-- none; `slot` the weapon's item slot, when a weapon strikes. Attacks can
-- miss, be evaded or parried, and are answered by retaliation.
function DealDamage(source, target, amount, kind, what, slot)
  local game = target.game
  if game.gameResult or amount <= 0 then
    return 0
  end
  local attack = kind == "melee" or kind == "weapon"
  if attack and source and TakeEffect(source, "Feinted") then
    Emit(game, M.Miss, source.number, slot or kMainHand)
    return 0
  end
  if attack and (TakeEffect(target, "Evade") or
                 Roll(game, DeckFields(target).evadeChance + ItemBonus(target, "evadeBonus"))) then
    Emit(game, M.Evade, target.number, amount)
    return 0
  end
  if kind == "weapon" then
    if Roll(game, ItemBonus(target, "parryChance") + ItemBonus(target, "parryBonus")) then
      Emit(game, M.Parry, target.number, amount)
      return 0
    end
    local blocked = min(amount - 1,
                             ItemBonus(target, "defense") + ItemBonus(target, "defenseBonus"))
    if blocked > 0 then
      Emit(game, M.ShieldBlock, target.number, min(blocked, 255), 0, 0)
      amount = amount - blocked
    end
  end
  if kind == "spell" and TakeEffect(target, "Ward") then
    return 0
  end
  local bulwark = Stacks(target, "Bulwark")
  if bulwark > 0 and kind ~= "effect" and kind ~= "dot" then
    local absorbed = min(bulwark, amount)
    Emit(game, M.EffectTriggered, target.number, target.effects.Bulwark.id)
    SetStacks(target, "Bulwark", bulwark - absorbed)
    amount = amount - absorbed
    if amount == 0 then
      return 0
    end
  end

  target.health = max(0, target.health - amount)
  target.hitThisTurn = true
  local sourceType, sourceId = SourceOf(what, game)
  local effect = kind == "dot" and target.effects[what] or nil
  -- Damage without a dealer is told from the side of who takes it.
  local dealer = source or target
  Emit(game, M.Damage, dealer.number, target.number, amount, target.health, kDamageTypes[kind],
       effect and effect.id or 0, sourceType, sourceId)
  Emit(game, M.Health, target.number, target.health)
  Emit(game, M.LogValue, target.number, 0, amount)
  if CheckGameOver(game) then
    return amount
  end

  if attack and source then
    local riposte = TakeEffect(target, "Riposte")
    if not riposte and Roll(game, DeckFields(target).retaliateChance) then
      riposte = 1
    end
    if riposte then
      Emit(game, M.Retaliate, target.number, 0)
      DealDamage(target, source, riposte, "effect", "Retaliation")
    end
  end
  return amount
end

-- Heals `player` by up to `amount`; `what` is the card or item that heals.
function Heal(player, amount, what)
  local game = player.game
  if game.gameResult or amount <= 0 then
    return
  end
  local before = player.health
  player.health = min(player.maxHealth, player.health + amount)
  local sourceType, sourceId = SourceOf(what, game)
  Emit(game, M.Heal, player.number, player.number, player.health - before, player.health, 0,
       sourceType, sourceId)
  Emit(game, M.Health, player.number, player.health)
end

-- --- Cards ------------------------------------------------------------------

-- The fields of a card record (CopyCardFields), those of every card of a
-- draw pile copied when the player was made.
local function CardFields(game, card)
  return game.cardFields[card] or CopyCardFields(game, card)
end

-- What the player's cards cost beyond their own: the opponent's taunt less
-- the player's focus, and whether the witch's candle makes curses free.
local function CostTerms(player)
  local effects = player.effects
  local taunt, focus, candle = effects.Taunted, effects.Focused, effects.BlackCandle
  return (taunt and taunt.stacks or 0) - (focus and focus.stacks or 0),
         (candle and candle.stacks or 0) > 0
end

-- A card's cost now, from its fields and the player's cost terms. The
-- clamp is math.max(0, cost) written out.
local function CurrentCost(player, card, fields, taunt, candle)
  local cost = fields.cost
  local costFunction = _G[fields.costFunction]
  if type(costFunction) == "function" then
    cost = costFunction(player.game, player, card)
  end
  local dearer = player.dearerCards[card]
  cost = cost + taunt + (dearer and dearer.amount or 0)
  if candle and card:HasTag("curse") then
    cost = 0
  end
  return 0 < cost and cost or 0
end

-- What a card costs now: its cost or cost function, the opponent's taunt
-- and the witch's candle.
function CardCost(player, card)
  local taunt, candle = CostTerms(player)
  return CurrentCost(player, card, CardFields(player.game, card), taunt, candle)
end

-- Whether the player may act now: its turn of a running duel.
local function CanAct(player)
  local game = player.game
  return game.phase == "play" and game.active == player.number and not game.gameResult
end

-- The values of a hand card record: always from the player's own deck.
local function HandCardValues(player, card)
  local cost = CardCost(player, card)
  local playable = CanAct(player) and cost <= player.ap and not player.silencedCards[card]
  return 1, CardFields(player.game, card).indexInDeck, playable and 1 or 0,
         255 < cost and 255 or cost, 0
end

-- Puts the records of the player's hand into `values` after position `n`
-- (as HandCardValues gives them, with what they share worked out once);
-- answers the last position written.
local function AppendHandRecords(player, values, n)
  local hand = player.hand
  local game = player.game
  local known = game.cardFields
  local canAct = CanAct(player)
  local taunt, candle = CostTerms(player)
  for i = 1, #hand do
    local card = hand[i]
    local fields = known[card] or CopyCardFields(game, card)
    local cost = CurrentCost(player, card, fields, taunt, candle)
    values[n + 1], values[n + 2], values[n + 3], values[n + 4], values[n + 5] =
      1, fields.indexInDeck,
      (canAct and cost <= player.ap and not player.silencedCards[card]) and 1 or 0,
      255 < cost and 255 or cost, 0
    n = n + 5
  end
  return n
end

function HandRecords(player)
  local records = {}
  AppendHandRecords(player, records, 0)
  return records
end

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
    Emit(game, M.OutOfTokens, player.number, min(player.fatigue, 255))
    DealDamage(nil, player, player.fatigue, "effect", "Out of tokens")
    return nil
  end
  local card = remove(pile)
  if #player.hand >= kHandLimit then
    LogText(game, player.number, "Hand full: " .. card.name .. " is lost.")
  else
    player.hand[#player.hand + 1] = card
    Emit(game, M.DrawCard, player.number, HandCardValues(player, card))
  end
  return card
end

local function Record(game, number, action, slot, argument)
  game.actionLog[#game.actionLog + 1] = {
    playerIndex = number, turnNr = game.turnNr, action = action, actionSlot = slot,
    actionArg = argument,
  }
end

-- --- Items ------------------------------------------------------------------

-- The action point cost of using an item (its copied fields): its own
-- cost, else 2 for a main-hand weapon and 1 for anything else.
-- The fields of an equipped item's record that every sync reads, copied
-- the first time a duel needs them (as CardFields does for cards), with the
-- cost and value that a sync shows.
local function ItemFields(equipped)
  local fields = equipped.fields
  if not fields then
    local item = equipped.copied
    local cost = item.cost
    local value = item.itemType == 3 and item.defense + item.defenseBonus or item.damage
    if 65535 < value then
      value = 65535
    end
    fields = {
      func = item.func, readyFunction = item.readyFunction, charges = item.charges,
      cost = cost, shownCost = 255 < cost and 255 or cost, shownValue = value > 0 and value or 0,
    }
    equipped.fields = fields
  end
  return fields
end

-- Whether an equipped item has a use and is ready for it: its function
-- exists, charges are left and its ready function agrees.
local function ItemReady(duel, player, equipped, fields)
  local ready = type(_G[fields.func]) == "function" and
                not (fields.charges > 0 and equipped.charges <= 0)
  if ready then
    local readyFunction = _G[fields.readyFunction]
    if type(readyFunction) == "function" then
      ready = readyFunction(duel, player, equipped.record) and true or false
    end
  end
  return ready
end

-- A sync value: math.min and math.max written out (NaN included).
local function SyncNumber(value)
  if not (value < 32767) then
    return 32767
  elseif not (value > -32768) then
    return -32768
  end
  return value
end

-- The player's one table of sync values, written over each time up to the
-- count sent: a sync goes out after every action. What never changes in a
-- duel (the item bonuses, the hero's chances and the empty item slots) is
-- written once, when the table is made.
local function SyncValues(player)
  local values = player.syncValues
  if values then
    return values
  end
  local deck = DeckFields(player)
  values = {}
  values[8], values[9], values[10], values[11], values[12], values[13], values[14] =
    SyncNumber(ItemBonus(player, "mainhandDamageBonus")),
    SyncNumber(ItemBonus(player, "offhandDamageBonus")),
    SyncNumber(ItemBonus(player, "magicDamageBonus")), SyncNumber(ItemBonus(player, "dotBonus")),
    SyncNumber(ItemBonus(player, "defenseBonus")), SyncNumber(ItemBonus(player, "critBonus")),
    SyncNumber(ItemBonus(player, "parryBonus"))
  values[15], values[16], values[18] =
    SyncNumber(deck.evadeChance + ItemBonus(player, "evadeBonus")),
    SyncNumber(deck.focusedMindChance), SyncNumber(deck.retaliateChance)
  for slot = 1, 4 do
    if not player.items[slot] then
      local n = 13 + 5 * slot
      values[n + 1], values[n + 2], values[n + 3], values[n + 4], values[n + 5] = 0, 0, 0, 0, 0
    end
  end
  player.syncValues = values
  return values
end

-- The whole state of a player as the duel screen keeps it: its values, its
-- items and its hand.
function SendSync(game, player)
  -- The hero's own state (its stacks), a raised shield while its Bulwark
  -- holds, and a parry stance (Riposte) light their indicators.
  local effects = player.effects
  local special, bulwark, riposte =
    effects[DeckFields(player).stateKeyword], effects.Bulwark, effects.Riposte
  special = special and special.stacks or 0
  if (bulwark and bulwark.stacks or 0) == 0 then
    player.shieldRaised = nil
  end
  local shield = player.shieldRaised and 1 or 0
  local parry = (riposte and riposte.stacks or 0) > 0 and 1 or 0
  local values = SyncValues(player)
  values[1], values[2], values[3], values[4], values[5], values[6], values[7] =
    player.health, player.ap, special, shield, player.maxHealth, player.apMax or player.ap,
    player.apCap
  -- SyncNumber written out: this runs after every action.
  for i = 1, 7 do
    local value = values[i]
    if not (value < 32767) then
      values[i] = 32767
    elseif not (value > -32768) then
      values[i] = -32768
    end
  end
  values[17] = parry
  -- Per item: usable now, ready (its use exists, charges are left and its
  -- ready function agrees), cost, value and charges.
  local duel = player.game
  local canAct = CanAct(player)
  local items = player.items
  for slot = 1, 4 do
    local equipped = items[slot]
    if equipped then
      local n = 13 + 5 * slot
      local fields = ItemFields(equipped)
      local ready = ItemReady(duel, player, equipped, fields)
      local usable = ready and canAct and equipped.usedTurn ~= duel.turnNr and
                     fields.cost <= player.ap
      local charges = equipped.charges
      if 255 < charges then
        charges = 255
      end
      values[n + 1], values[n + 2], values[n + 3], values[n + 4], values[n + 5] =
        usable and 1 or 0, ready and 100 or 0, fields.shownCost, fields.shownValue,
        charges > 0 and charges or 0
    end
  end
  local hand = #player.hand
  local held = hand + #player.drawPile
  values[39], values[40] = hand, 255 < held and 255 or held
  local n = AppendHandRecords(player, values, 40)
  Emit(game, M.SyncHand, player.number, unpack(values, 1, n))
end

-- After an action: the actor's state and card values, and the end of the
-- action's log box.
local function FinishAction(game, player)
  if not game.gameResult then
    SendSync(game, player)
    SendPlayerValues(game, player)
  end
  Emit(game, M.EndLogAction, 0)
end

-- --- Turns ------------------------------------------------------------------

-- Damage over time that a weapon's hit leaves on its target.
kWounds = { "Bleeding", "Burning" }

-- Damage over time on `player` comes from the other side: that side's
-- items add their damage-over-time bonus to every pulse.
function DotBonus(player)
  return ItemBonus(Opponent(player), "dotBonus")
end

local function StartTurn(game)
  local player = game.players[game.active]
  player.turnsTaken = player.turnsTaken + 1
  player.hitThisTurn = false
  player.ap = min(player.apCap, DeckFields(player).actionPoints + player.turnsTaken - 1)
  if player.turnsTaken == 1 then
    player.ap = player.ap + ItemBonus(player, "initialActionPointsBonus")
  end
  local lost = (TakeEffect(player, "Hamstrung") or 0) + (TakeEffect(player, "Stunned") or 0)
  player.ap = max(0, player.ap - lost)
  player.apMax = player.ap
  Emit(game, M.StartTurn, player.number, game.turnNr)

  -- Bleeding and burning hurt once for each turn they have left, so they
  -- hurt before their turns run down.
  for _, name in ipairs(kWounds) do
    local wound = player.effects[name]
    if wound then
      Emit(game, M.EffectPulse, player.number, wound.id)
      DealDamage(nil, player, wound.stacks + DotBonus(player), "dot", name)
    end
  end
  if game.gameResult then
    return
  end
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
        Emit(game, M.EffectDuration, player.number, effect.id, SmallNumber(effect.turns))
      end
    end
  end
  local hex = Stacks(player, "Hexed")
  if hex > 0 then
    Emit(game, M.EffectPulse, player.number, player.effects.Hexed.id)
    DealDamage(nil, player, hex + DotBonus(player), "dot", "Hexed")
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
  DrawCard(player)
  if not game.gameResult then
    SendSync(game, player)
    SendPlayerValues(game, player)
  end
end

local function StartDuel(game)
  game.phase = "play"
  game.turnNr = 1
  game.active = 1
  for _, player in ipairs(game.players) do
    SendSync(game, player)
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
    active = 1, players = {}, cardFields = {},
  }
  for number = 1, 2 do
    game.players[number] = NewPlayer(game, number, playerConfigs[number])
  end
  for _, player in ipairs(game.players) do
    PreparePlayer(game, player)
    Emit(game, M.Health, player.number, player.health)
    SendCardValues(game, player)
  end
  for _, player in ipairs(game.players) do
    for _ = 1, min(kHandLimit, kOpeningHand + player.extraOpeningCards) do
      player.hand[#player.hand + 1] = remove(player.drawPile)
    end
    local cards = {}
    for slot, card in ipairs(player.hand) do
      cards[slot] = card.indexInDeck
    end
    Emit(game, M.OpeningHand, player.number, #cards, unpack(cards))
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
  local mask, returned, changes, marked = 0, {}, {}, {}
  for slot = 1, #player.hand do
    if rejects[slot] and #player.drawPile > #returned then
      mask = mask + 2 ^ (slot - 1)
      returned[#returned + 1] = player.hand[slot]
      player.hand[slot] = remove(player.drawPile)
      changes[#changes + 1] = slot
      changes[#changes + 1] = player.hand[slot].indexInDeck
      marked[#marked + 1] = slot - 1
    end
  end
  Record(game, number, nil, 0, mask)
  player.accepted = true
  for _, position in ipairs(marked) do
    Emit(game, M.MulliganMark, number, position, 1)
  end
  Emit(game, M.HandReplaced, number, unpack(changes))
  for _, card in ipairs(returned) do
    local pile = player.drawPile
    local at = game.native:GenRand(1, #pile + 2, "deck", number)
    table.insert(pile, at, card)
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
  local fields = CardFields(game, card)
  local option = 0
  if fields.hasOption then
    if argument ~= 0 and argument ~= 1 then
      return false
    end
    option = argument
  end
  local cost = CardCost(player, card)
  if cost > player.ap or player.silencedCards[card] then
    return false
  end
  local perform = _G[fields.func]
  if type(perform) ~= "function" then
    error("card '" .. card.id .. "' has no function '" .. fields.func .. "'")
  end

  player.ap = player.ap - cost
  remove(player.hand, slot)
  Record(game, number, card, slot, argument)
  player.acted = true
  player.cardsPlayed = player.cardsPlayed + 1
  game.source = card
  TakeEffect(player, "Taunted")
  TakeEffect(player, "Focused")
  if card:HasTag("curse") then
    TakeEffect(player, "BlackCandle")
  end
  Emit(game, M.PlayCard, number, slot, 1, fields.indexInDeck, min(cost, 255), option)
  perform(game, player, card, option)
  game.source = nil
  FinishAction(game, player)
  return true
end

-- The Rattled effect of a player whose tokens a gun made dearer: what they
-- cost more together, for the turns the longest-lasting of them has left.
-- Its own turns stay 0: the cards count down at the end of the player's
-- turns (EndHandHindrances), not with the effects at its start.
local function ShowDearerCards(player)
  local effect = player.effects.Rattled
  if not effect then
    return
  end
  local total, longest = 0, 0
  for _, up in pairs(player.dearerCards) do
    total = total + up.amount
    longest = max(longest, up.turns)
  end
  if total <= 0 then
    RemoveEffect(player, "Rattled")
    return
  end
  if effect.stacks ~= total then
    SetStacks(player, "Rattled", total)
  end
  if effect.shownTurns ~= longest then
    effect.shownTurns = longest
    Emit(player.game, M.EffectDuration, player.number, effect.id, SmallNumber(longest))
  end
end

-- What a critical hit does, by weapon class (the item's class number), as
-- the item's tooltip tells it: v is the item's critical value, w its
-- second one. Each answers the damage it adds to the hit and the text of
-- the critical-hit line; `after` runs once the hit is dealt, with the
-- damage that got through.
local kCriticalDescription = 255
local kCriticalHits = {
  -- Axe: more damage.
  [1] = function(player, item)
    return item.critValue, "+" .. item.critValue .. " damage."
  end,
  -- Hammer: the opponent's next turn starts with fewer action points.
  [2] = function(player, item)
    return 0, item.critValue .. " enemy AP consumed.", function(dealt)
      if dealt > 0 then
        AddEffect(Opponent(player), "Hamstrung", item.critValue)
      end
    end
  end,
  -- Dagger: action points back, up to the cap.
  [3] = function(player, item)
    player.ap = min(player.apCap, player.ap + item.critValue)
    return 0, item.critValue .. " AP restored."
  end,
  -- Sword: the opponent bleeds at the start of its next turns.
  [4] = function(player, item)
    return 0, "Bleeding " .. item.critValue .. " for " .. item.critValue2 .. " turns.",
      function(dealt)
        if dealt > 0 then
          AddEffect(Opponent(player), "Bleeding", item.critValue, item.critValue2,
                    kCriticalDescription)
        end
      end
  end,
  -- Staff: v of the opponent's hand cards cannot be played in its next turn.
  [5] = function(player, item)
    local target = Opponent(player)
    local picked = PickHandCards(target, item.critValue, target.silencedCards)
    for _, card in ipairs(picked) do
      target.silencedCards[card] = true
    end
    AddEffect(target, "Silenced", #picked, 0, kCriticalDescription)
    return 0, #picked .. (#picked == 1 and " enemy token" or " enemy tokens") .. " disabled."
  end,
  -- Orb: the player's next token costs less.
  [6] = function(player, item)
    AddEffect(player, "Focused", item.critValue)
    return 0, "Next token " .. item.critValue .. " AP cheaper."
  end,
  -- Gun: one of the opponent's hand cards costs v more for its next w turns.
  [9] = function(player, item)
    local target = Opponent(player)
    local card = PickHandCards(target, 1, target.dearerCards)[1]
    if card and item.critValue > 0 and item.critValue2 > 0 then
      target.dearerCards[card] = { amount = item.critValue, turns = item.critValue2 }
      AddEffect(target, "Rattled", item.critValue, 0, kCriticalDescription)
      ShowDearerCards(target)
    end
    return 0, "A token costs " .. item.critValue .. " AP more."
  end,
}

-- Up to `count` different cards of the player's hand, at random (one draw
-- of the duel's stream each), none of those already in `taken`.
function PickHandCards(player, count, taken)
  local free = {}
  for _, card in ipairs(player.hand) do
    if not taken[card] then
      free[#free + 1] = card
    end
  end
  local picked = {}
  while #picked < count and #free > 0 do
    local at = player.game.native:GenRand(1, #free + 1, "crit", player.number)
    picked[#picked + 1] = remove(free, at)
  end
  return picked
end

-- What a critical hit did to the hand of the player ending its turn wears
-- off: the silence at once, the higher costs once their turns are spent.
local function EndHandHindrances(player)
  if next(player.silencedCards) then
    player.silencedCards = {}
    RemoveEffect(player, "Silenced")
  end
  for card, up in pairs(player.dearerCards) do
    up.turns = up.turns - 1
    if up.turns <= 0 then
      player.dearerCards[card] = nil
    end
  end
  ShowDearerCards(player)
end

-- Attacks with the weapon in `slot`; the critical chance adds the trinkets'.
-- A weapon tagged "burn" leaves a burn of that many points on a hit.
function WeaponAttack(player, slot)
  local game = player.game
  local item = player.items[slot].record
  local damage = item.damage + Stacks(player, "Momentum") +
                 (slot == kMainHand and item.mainhandDamageBonus or item.offhandDamageBonus)
  Emit(game, M.WeaponDamage, player.number, slot)
  local after
  -- Every weapon rolls, so the draws stay the same whatever its class.
  local critical = kCriticalHits[item.itemClass]
  if Roll(game, item.critChance + ItemBonus(player, "critBonus")) and critical then
    local bonus, text
    bonus, text, after = critical(player, item)
    Emit(game, M.CriticalHit, player.number, slot, text)
    damage = damage + bonus
  end
  local dealt = DealDamage(player, Opponent(player), damage, "weapon", item, slot)
  if after then
    after(dealt)
  end
  local burn = tonumber(item:TagValue("burn"))
  if dealt > 0 and burn and burn > 0 then
    AddEffect(Opponent(player), "Burning", burn, 1)
  end
  return dealt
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
  local fields = ItemFields(equipped)
  local perform = _G[fields.func]
  if type(perform) ~= "function" then
    return false
  end
  if fields.charges > 0 and equipped.charges <= 0 then
    return false
  end
  local ready = _G[fields.readyFunction]
  if ready ~= nil and type(ready) == "function" and not ready(game, player, item) then
    return false
  end
  local cost = fields.cost
  if cost > player.ap then
    return false
  end

  player.ap = player.ap - cost
  equipped.usedTurn = game.turnNr
  if fields.charges > 0 then
    equipped.charges = equipped.charges - 1
  end
  Record(game, number, item, slot, 0)
  player.acted = true
  Emit(game, M.ItemActivated, number, slot)
  game.source = item
  perform(game, player, item, slot)
  game.source = nil
  FinishAction(game, player)
  return true
end

-- Passive play: online, where a stalling player keeps a person waiting, a
-- player who ends kPassiveLimit turns in a row without playing a token or
-- using an item loses. A turn in which nothing could be played counts
-- neither way, so a stunned or starved player is not punished for it.
-- Warnings start with the second such turn; the messages carry the turns
-- doubled, an odd value being a warning without a count. The online modes:
-- ranked, unranked, ranked (second kind), both arena kinds, private lobby.
local kPassiveLimitModes = { [0] = true, [1] = true, [3] = true, [5] = true, [6] = true,
                             [8] = true }

local function CouldAct(player)
  for _, card in ipairs(player.hand) do
    if CardCost(player, card) <= player.ap and not player.silencedCards[card] then
      return true
    end
  end
  if not CanAct(player) then
    return false
  end
  local duel = player.game
  for slot = 1, 4 do
    local equipped = player.items[slot]
    if equipped then
      local fields = ItemFields(equipped)
      if equipped.usedTurn ~= duel.turnNr and fields.cost <= player.ap and
          ItemReady(duel, player, equipped, fields) then
        return true
      end
    end
  end
  return false
end

-- Counts the turn that `player` is ending; true when it was the last
-- passive turn allowed.
local function CountPassiveTurn(game, player)
  if not kPassiveLimitModes[game.gameMode] then
    return false
  end
  if player.acted then
    if player.passiveTurns >= 2 then
      Emit(game, M.PassivePlay, player.number, 0, 2 * kPassiveLimit)
    end
    player.passiveTurns = 0
    return false
  end
  if not CouldAct(player) then
    return false
  end
  player.passiveTurns = player.passiveTurns + 1
  if player.passiveTurns >= 2 then
    Emit(game, M.PassivePlay, player.number, 2 * player.passiveTurns, 2 * kPassiveLimit)
  end
  return player.passiveTurns >= kPassiveLimit
end

function GameEndTurn(number, timedOut)
  local game = g_game
  local player = ActivePlayer(game, number)
  if not player then
    return false
  end
  Record(game, number, nil, 0, 0)
  local passiveOut = CountPassiveTurn(game, player)
  EndHandHindrances(player)
  player.acted = false
  Emit(game, M.EndTurn, number, game.turnNr, timedOut and timedOut ~= 0 and 1 or 0)
  if passiveOut then
    LogText(game, number,
            string.format("Passive play: %d turns without play; the duel is lost.", kPassiveLimit))
    EndGame(game, 2 - number)
    return true
  end
  if game.turnNr >= kMaxTurns then
    EndGame(game, 2)
    return true
  end
  game.turnNr = game.turnNr + 1
  game.active = 3 - number
  -- The hand of the player who ended the turn is no longer playable.
  SendSync(game, player)
  StartTurn(game)
  -- The last turn before the limit opens with a warning.
  local coming = game.players[game.active]
  if not game.gameResult and kPassiveLimitModes[game.gameMode] and
     coming.passiveTurns == kPassiveLimit - 1 then
    Emit(game, M.PassivePlay, coming.number, 2 * coming.passiveTurns + 1, 2 * kPassiveLimit)
  end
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
