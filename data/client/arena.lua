-- The arena ticket slider: its cursor is dragged along the notches only.
-- The drag input moves the cursor with the pointer; this keeps it on the
-- slider's line and between the first and last notch, and lets the menu
-- light the nearest notch. The release is the menu's "arena_cursor_released".
function ArenaCursorDragged(cursor, process)
  local first, last = g_scene:GetArenaTicketCursorLimits()
  local pos = cursor:GetPos()
  local y = pos[2]
  if process ~= nil then
    local _, _, entityStart = process:GetCursorState()
    if entityStart ~= nil then y = entityStart[2] end
  end
  local x = math.max(first, math.min(last, pos[1]))
  cursor:SetPos({x, y, pos[3]})
  g_scene:ArenaTicketCursorMoved()
end
