-- Script of the sample scene test_scene.xml.

local kOverlayLayer = 2
local kLayerEnabled = 1

function OnTestSceneStart()
  g_scene.Log("test scene started")
end

-- Scene messages; true when handled.
function OnTestSceneMessage(name, arguments, sender)
  if name == "show_overlay" then
    g_scene:SetLayerFlags(kOverlayLayer, kLayerEnabled)
    return true
  elseif name == "hide_overlay" then
    g_scene:ClearLayerFlags(kOverlayLayer, kLayerEnabled)
    return true
  end
  return false
end
