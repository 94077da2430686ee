-- The training dummy of the development builds.

function DummyInit(game, player)
end

function Creak(game, player, card)
  Emit(game, GameMessage.LogEntry, player.number, "Creak.")
end

function Topple(game, player, card)
  MeleeDamage(player, 1, card.name)
end
