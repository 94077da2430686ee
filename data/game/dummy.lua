-- The training dummy of the development builds.

function DummyInit(game, player)
end

function Creak(game, player, card)
  LogText(game, player.number, "Creak.", card)
end

function Topple(game, player, card)
  MeleeDamage(player, 1, card)
end
