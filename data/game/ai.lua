-- The computer player. It acts through the rules functions of its script
-- state, one action per pause: it sends back opening cards that cost more
-- than 2, then plays the first card it can, then uses its items, then ends
-- its turn. It keeps no state that the rules depend on, so the duel's
-- action log replays without it.

local kPause = 0.6
local timers = {}
-- What a won mission pays; the menus claim it, the duel does not know it.
AiRewards = {}

function AiGameInit(number, goldReward, shardReward)
  timers[number] = 0
  AiRewards[number] = { gold = goldReward, shards = shardReward }
end

local function OpeningRejects(player)
  local rejects = {}
  for slot, card in ipairs(player.hand) do
    rejects[slot] = card.cost > 2
  end
  return rejects
end

-- One action when its pause is over; `seconds` is the frame time.
function AiUpdate(number, seconds)
  local game = g_game
  if not game or game.gameResult then
    return
  end
  timers[number] = (timers[number] or 0) + seconds
  if timers[number] < kPause then
    return
  end
  timers[number] = 0
  local player = game.players[number]
  if game.phase == "mulligan" then
    if not player.accepted then
      GameAcceptCards(number, OpeningRejects(player))
    end
    return
  end
  if game.phase ~= "play" or game.active ~= number then
    return
  end
  -- Cards with two choices take the second one on even turns.
  local option = game.turnNr % 2 == 0 and 1 or 0
  for slot = 1, #player.hand do
    if GamePlayCard(number, slot, player.hand[slot].hasOption and option or 0) then
      return
    end
  end
  for slot = 1, 4 do
    if GameUseItem(number, slot) then
      return
    end
  end
  GameEndTurn(number, false)
end
