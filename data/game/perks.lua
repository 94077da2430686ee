-- Perk functions: f(game, player, value) with the perk's value at the
-- player's perk level, called when the duel is created.

function PerkSteadfast(game, player, value)
  local hero = player.deck.id
  if hero == "crusader" then
    AddEffect(player, "Bulwark", value)
  elseif hero == "assassin" then
    AddEffect(player, "Momentum", value)
  else
    player.maxHealth = player.maxHealth + value
    player.health = player.health + value
  end
end

function PerkQuickStudy(game, player, value)
  player.extraOpeningCards = player.extraOpeningCards + value
end

-- Gold is the menus' business; the duel only notes the bonus.
function PerkHoarder(game, player, value)
  player.goldBonus = value
end
