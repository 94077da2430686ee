-- The tutorial: four scripted challenges against the computer. It shares
-- its script state with the rules and "ai.lua". The session reads each
-- challenge's loadouts, seed, opening-hand rule and the cards left out of
-- the computer's deck from g_tutorialConfigs,
-- hands the player's actions to the hooks below instead of the rules, and
-- binds the duel screen as g_scene when the duel starts (nil before, and in
-- duels without a screen), through which the script shows its tooltip and
-- arrow and peeks at the feedback message the screen shows next.
--
-- Each challenge is a list of steps. A step shows one tooltip and leaves it
-- when its condition is met: "next" (the player pressed Next), "play" (a
-- token was played), "item" (an item was used), "endturn", "accepted" (the
-- opening hand was kept) or "damage" (the screen is about to show the
-- player's blow land on the opponent). The last step's Next closes the
-- tooltip for good. The first challenge leaves every action free so that a
-- player who only plays tokens and ends turns wins it; the later ones hold
-- actions back while a step asks to read it first.

g_tutorialConfigs = {
  {
    skipMulligan = true,
    seed = { 20190407, 1, 7, 11 },
    humanPlayer = { startHP = 40, equipment = { "berserker", "steel_sword", "none", "none", "none" } },
    aiPlayer = { startHP = 12, equipment = { "crusader", "rusted_blade", "none", "none", "none" } },
  },
  {
    skipMulligan = true,
    seed = { 3141592, 0, 3, 5 },
    humanPlayer = { startHP = 40, equipment = { "crusader", "rusted_blade", "pine_buckler", "none", "none" } },
    aiPlayer = { startHP = 24, equipment = { "witch", "ashwood_staff", "none", "lucky_bone", "none" } },
  },
  {
    skipMulligan = true,
    seed = { 2718281, 0, 9, 2 },
    -- A new player learns dodges and momentum here. The computer takes
    -- Feint's Momentum on each of its turns, and momentum adds to every hit
    -- of hers from then on, so her Feints stay out; without an off-hand she
    -- strikes with her dagger alone. One who follows the hints (spells when
    -- she hides, blows, the sword) wins with health to spare, one who
    -- strikes into her stealth does not.
    humanPlayer = { startHP = 46, equipment = { "pirate", "cutlass", "none", "none", "none" } },
    aiPlayer = { startHP = 20, equipment = { "assassin", "thorn_dagger", "none", "none", "none" },
                 leaveOut = { "Feint", "False Opening" } },
  },
  {
    skipMulligan = false,
    humanPlayer = { equipment = { "berserker", "steel_sword", "none", "lucky_bone", "none" } },
    aiPlayer = { startHP = 36, equipment = { "pirate", "cutlass", "none", "none", "none" } },
  },
}

-- Message kinds and the payload places the steps look at.
local kDamageMessage = 9
local kEvadeMessage = 15
local kGameOverMessage = 31
-- Damage: target number (u8) at 0, amount (u16) at 1.
local kDamageTargetAt, kDamageAmountAt = 0, 1

-- Action icons of the tooltip.
local kIconAp, kIconQuickStrike, kIconBloodBath, kIconParry, kIconStealth = 1, 2, 3, 4, 5

local kSteps = {
  {
    { title = "Welcome, fighter",
      text = "Bring the training knight's health to zero to win.",
      arrow = "align1.tutorial_opponent_anchor", highlight = "player1", wait = "next",
      event = "tutorialWelcome" },
    { title = "Play a token",
      text = "Tokens in your hand cost action points. Click a glowing token to play it.",
      pointAtPlayable = true, icon = kIconAp, wait = "damage" },
    { title = "A hit!",
      text = "Your blow dealt %d damage: armour and Bulwark take some off a hit. Keep playing tokens " ..
             "while you have action points.",
      wait = "next" },
    { title = "End your turn",
      text = "When your action points run out, end your turn with the arrow button.",
      arrow = "align1.tutorial_end_turn_anchor", wait = "endturn" },
    { title = "Finish the fight",
      text = "Play tokens every turn until the knight falls.", wait = "next" },
  },
  {
    { title = "Your equipment",
      text = "Items sit beside your blazon and can be used once a turn. Your sword strikes, " ..
             "your buckler blocks.",
      arrow = "align0.tutorial_items_anchor", highlight = "weapons", item1 = "rusted_blade",
      item2 = "pine_buckler", wait = "next" },
    { title = "Strike",
      text = "Click your sword to attack the witch.",
      arrow = "align0.tutorial_items_anchor", highlight = "main", icon = kIconAp, wait = "damage" },
    { title = "A hit!",
      text = "Your sword dealt %d damage.", wait = "next" },
    { title = "Bulwark",
      text = "Your buckler and crusader tokens build Bulwark. Each stack takes one point off " ..
             "the next hit; one stack crumbles at the start of each of your turns.",
      highlight = "offhand", wait = "next" },
    { title = "End your turn",
      text = "Spend what you can, then end your turn.",
      arrow = "align1.tutorial_end_turn_anchor", wait = "endturn" },
  },
  {
    { title = "A slippery foe",
      text = "The assassin hides in stealth: some blows miss her, and after Sidestep the next one " ..
             "does. Spells always hit.",
      arrow = "align1.tutorial_opponent_anchor", highlight = "player1", icon = kIconStealth,
      wait = "next" },
    { title = "Quick tokens",
      text = "Cheap blows keep the pressure on. Play the token the arrow points at.",
      pointAtPlayable = true, wait = "damage" },
    { title = "A hit!",
      text = "That dealt %d damage.", wait = "next" },
    { title = "Momentum",
      text = "Her lunges build Momentum: each stack adds 1 damage to her hits. Strike fast, " ..
             "before it grows.",
      wait = "next" },
    { title = "End your turn",
      text = "End your turn when you are done.",
      arrow = "align1.tutorial_end_turn_anchor", wait = "endturn" },
  },
  {
    { title = "Your opening hand",
      text = "Click tokens you do not want to send them back, then press Continue.",
      anchor = "tutorial_tooltip_low", wait = "accepted" },
    { title = "Action points",
      text = "Each turn gives you more action points. Big tokens like this one need many.",
      arrow = "align0.tutorial_ap_anchor", highlight = "ap", icon = kIconBloodBath, wait = "next" },
    { title = "Fight",
      text = "Play a token or use your sword.",
      highlight = "tokens", wait = "damage" },
    { title = "A hit!",
      text = "You dealt %d damage. Win this one on your own.", wait = "next" },
  },
}

-- Hints shown once, out of the steps' order, the first time what they
-- explain matters; the step they interrupt comes back after their Next.
-- "stealth": in the player's turn the assassin's next dodge is ready (or
-- her Feint spoils the player's next blow), or she is about to dodge one.
-- Dodges and misses take only weapon blows and melee tokens: the hint points
-- at a spell token, else at the cheapest blow, which spends the dodge.
local kReactions = {
  [3] = {
    stealth = {
      title = "Stealth",
      spell = "Her stealth makes your next weapon or melee blow miss. Spells are never dodged: " ..
              "play %s.",
      blow = "Her stealth makes your next weapon or melee blow miss. Spend it on a cheap one " ..
             "like %s, then strike hard.",
      icon = kIconStealth,
    },
  },
}

local tutorial = {
  challenge = 0,
  reward = 0,
  box = "",
  step = 0,
  shown = false,
  finished = false,
  opponentTimer = 0,
  -- The reaction hint shown now (nil for none), and those already shown.
  reaction = nil,
  reacted = {},
}

local function CurrentStep()
  local steps = kSteps[tutorial.challenge]
  return steps and steps[tutorial.step]
end

-- The hand slot (from 1) of the first token the player can play now,
-- preferring one that strikes (the step that points at it waits for a
-- blow); nil when none can be played.
local function PlayableSlot()
  local game = g_game
  local player = game and game.players[1]
  if not player or game.phase ~= "play" or game.active ~= 1 then
    return nil
  end
  local fallback
  for slot, card in ipairs(player.hand) do
    if CardCost(player, card) <= player.ap then
      if card:HasTag("melee") then
        return slot
      end
      fallback = fallback or slot
    end
  end
  return fallback
end

-- The hand slot (from 1) of the token that answers a dodge: a spell the
-- player can pay for, else the cheapest blow; and whether it is a spell.
local function DodgeAnswerSlot()
  local player = g_game.players[1]
  local blow, blowCost
  for slot, card in ipairs(player.hand) do
    local cost = CardCost(player, card)
    if cost <= player.ap then
      if card:HasTag("spell_dmg") then
        return slot, true
      end
      if card:HasTag("melee") and (not blowCost or cost < blowCost) then
        blow, blowCost = slot, cost
      end
    end
  end
  return blow, false
end

-- Shows a hint box, with the arrow at `arrow` or none, and records that a
-- hint is up.
local function ShowHint(screen, arrow, title, text, anchor, highlight, item1, item2, icon, event,
                        waitsForNext)
  screen:ShowTutorialTooltip(title, text, anchor, highlight, item1, item2, icon, event,
                             waitsForNext, false)
  if arrow then
    screen:ShowTutorialArrow(arrow)
  else
    screen:HideTutorialArrow()
  end
  tutorial.shown = true
end

local function Show(step, amount)
  local screen = g_scene
  if not screen then
    return
  end
  local text = step.text
  if amount then
    text = string.format(text, amount)
  end
  local arrow, highlight = step.arrow, step.highlight
  if step.pointAtPlayable then
    local slot = PlayableSlot()
    if slot then
      arrow, highlight = "tutarrow_CARD" .. slot, "token_" .. (slot - 1)
    else
      highlight = "tokens"
    end
  end
  ShowHint(screen, arrow, step.title, text, step.anchor, highlight, step.item1, step.item2,
           step.icon or 0, step.event, step.wait == "next")
end

-- Shows the reaction hint `name` of this challenge unless it was shown.
local function React(name)
  local reactions = kReactions[tutorial.challenge]
  local reaction = reactions and reactions[name]
  local screen = g_scene
  if not reaction or tutorial.reacted[name] or tutorial.reaction or not screen then
    return
  end
  tutorial.reacted[name] = true
  tutorial.reaction = name
  local slot, spell = DodgeAnswerSlot()
  local text, arrow, highlight = reaction.spell, nil, "tokens"
  if slot then
    local card = g_game.players[1].hand[slot]
    text = string.format(spell and reaction.spell or reaction.blow, card.name)
    arrow, highlight = "tutarrow_CARD" .. slot, "token_" .. (slot - 1)
  else
    text = string.format(reaction.spell, "a spell token")
  end
  ShowHint(screen, arrow, reaction.title, text, nil, highlight, nil, nil, reaction.icon or 0, nil,
           true)
end

-- Whether the player's next blow will miss: the assassin holds a dodge or
-- the player a Feint.
local function NextBlowMisses()
  local game = g_game
  return game.phase == "play" and game.active == 1 and
         (Stacks(game.players[2], "Evade") > 0 or Stacks(game.players[1], "Feinted") > 0)
end

local function Close()
  tutorial.finished = true
  local screen = g_scene
  if screen and tutorial.shown then
    screen:HideTutorialArrow()
    screen:HideTutorialTooltip()
  end
  tutorial.shown = false
end

-- Moves past the current step when `condition` is the one it waits for.
local function Advance(condition, amount)
  if tutorial.reaction then
    -- A reaction hint waits for its Next; then the step it interrupted.
    if condition ~= "next" then
      return
    end
    tutorial.reaction = nil
    local step = CurrentStep()
    if step and not tutorial.finished then
      Show(step)
    else
      Close()
    end
    return
  end
  local step = CurrentStep()
  if tutorial.finished or not step or step.wait ~= condition then
    return
  end
  tutorial.step = tutorial.step + 1
  local nextStep = CurrentStep()
  if nextStep then
    Show(nextStep, amount or 0)
  else
    Close()
  end
end

-- Whether the player may act now: the later challenges wait until a step
-- that asks to be read has been.
local function MayAct()
  if tutorial.reaction then
    return false
  end
  local step = CurrentStep()
  return tutorial.challenge == 1 or tutorial.finished or not step or step.wait ~= "next"
end

-- Takes the cards named in `names` out of the player's draw pile and
-- answers which cards of the opening hand to send back: a challenge keeps
-- what its lesson is not about out of the computer's deck.
local function LeaveOut(player, names)
  local out = {}
  for _, name in ipairs(names or {}) do
    out[name] = true
  end
  local pile = player.drawPile
  for at = #pile, 1, -1 do
    if out[pile[at].name] then
      table.remove(pile, at)
    end
  end
  local rejects = {}
  for slot, card in ipairs(player.hand) do
    rejects[slot] = out[card.name] == true
  end
  return rejects
end

function TutorialInit(number, reward, box)
  tutorial.challenge = number
  tutorial.reward = reward
  tutorial.box = box
  tutorial.step = 1
  tutorial.finished = kSteps[number] == nil
  tutorial.reaction = nil
  tutorial.reacted = {}
  local config = g_tutorialConfigs[number]
  if config and config.skipMulligan then
    GameAcceptCards(1, {})
    local opponent = g_game.players[2]
    local rejects = LeaveOut(opponent, config.aiPlayer.leaveOut)
    GameAcceptCards(2, rejects)
    -- What the opening hand sent back went into the pile.
    LeaveOut(opponent, config.aiPlayer.leaveOut)
  end
end

function TutorialStart()
  local step = CurrentStep()
  if step and not tutorial.finished then
    Show(step)
  end
end

-- The opponent of the first challenge only ends its turns; the later ones
-- fight as in practice games.
local function OpponentUpdate(seconds)
  local game = g_game
  if tutorial.challenge ~= 1 then
    AiUpdate(2, seconds)
    return
  end
  if game.phase ~= "play" or game.active ~= 2 then
    tutorial.opponentTimer = 0
    return
  end
  tutorial.opponentTimer = tutorial.opponentTimer + seconds
  if tutorial.opponentTimer >= 0.8 then
    tutorial.opponentTimer = 0
    GameEndTurn(2, false)
  end
end

local function LookAhead()
  local screen = g_scene
  if not screen then
    return
  end
  local kind, player = screen:PeekGameFeedback()
  if kind == kGameOverMessage then
    tutorial.reaction = nil
    Close()
  elseif kind == kEvadeMessage and player == 2 then
    React("stealth")
  elseif kind == kDamageMessage and player == 1 and
         screen:PeekGameFeedbackArgs(kDamageTargetAt, 1) == 2 then
    Advance("damage", screen:PeekGameFeedbackArgs(kDamageAmountAt, 2))
  end
end

function TutorialUpdate(seconds)
  local game = g_game
  if not game or game.gameResult then
    LookAhead()
    return
  end
  OpponentUpdate(seconds)
  if game.players[1].accepted then
    Advance("accepted")
  end
  -- Once the board shows the turn: nothing left to show before it.
  if NextBlowMisses() and g_scene and g_scene:PeekGameFeedback() == nil then
    React("stealth")
  end
  LookAhead()
  -- Without a screen nobody sees the blow land: the step goes on at once.
  if not g_scene and game.players[2].health < game.players[2].maxHealth then
    Advance("damage", game.players[2].maxHealth - game.players[2].health)
  end
end

function TutorialPlayCard(slot, argument)
  if not MayAct() then
    return 1
  end
  if not GamePlayCard(1, slot, argument) then
    return 1
  end
  Advance("play")
  return 0
end

function TutorialUseItem(slot)
  if not MayAct() then
    return 1
  end
  if not GameUseItem(1, slot) then
    return 1
  end
  Advance("item")
  return 0
end

function TutorialEndTurn()
  if not MayAct() then
    return 1
  end
  if not GameEndTurn(1, false) then
    return 1
  end
  Advance("endturn")
  return 0
end

function TutorialNextPressed()
  Advance("next")
end
