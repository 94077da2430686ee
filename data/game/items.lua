-- Item functions. An item's function f(game, player, item, slot) runs when
-- it is used; a ready function f(game, player, item) tells whether it can be
-- used now; an init function f(game, player, item, slot) runs when the duel
-- is created; a value function f(player, item) gives the number its tooltip
-- shows.

-- The standard uses that the play material gives weapons and shields.
function UseMainWeapon(game, player, item, slot)
  WeaponAttack(player, slot)
end

function UseOffHandWeapon(game, player, item, slot)
  WeaponAttack(player, slot)
end

-- Raising the shield: Bulwark as strong as its defense.
function UseShield(game, player, item, slot)
  AddEffect(player, "Bulwark", item.defense + item.defenseBonus)
  player.shieldRaised = true
end

function UseGraveMaul(game, player, item, slot)
  if WeaponAttack(player, slot) > 0 then
    AddEffect(Opponent(player), "Stunned", 1)
  end
end

-- The maul is too heavy to swing before the third turn.
function GraveMaulReady(game, player, item)
  return player.turnsTaken >= 3
end

function UseMoonOrb(game, player, item, slot)
  AddEffect(Opponent(player), "Hexed", 1)
end

function UseSaltCharm(game, player, item, slot)
  if not TakeEffect(player, "Hexed") then
    LogText(game, player.number, "Nothing to break.", item)
  end
end

function SaltCharmInit(game, player, item, slot)
  Emit(game, GameMessage.ItemActivated, player.number, slot)
end

function WayfarerRingValue(player, item)
  return item.healthBonus
end
