-- Daily quest progress: f(game, playerNumber) is what a finished duel adds
-- to the quest's count for that player.

local function Won(game, number)
  return game.gameResult == number - 1
end

function QuestWinGames(game, number)
  return Won(game, number) and 1 or 0
end

function QuestPlayCards(game, number)
  return game.players[number].cardsPlayed
end

function QuestDealDamage(game, number)
  local opponent = game.players[3 - number]
  return opponent.maxHealth - opponent.health
end

function QuestWinAsHero(game, number)
  return (Won(game, number) and game.players[number].deck.id == "witch") and 1 or 0
end

function QuestUseItems(game, number)
  local uses = 0
  for _, entry in ipairs(game.actionLog) do
    if entry.playerIndex == number and entry.action and entry.action.actionType == 1 then
      uses = uses + 1
    end
  end
  return uses
end
