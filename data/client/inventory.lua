-- The inventory cells' drag: a press on a cell's handle starts dragging its
-- item (the menu ignores it outside the Armory). The drag item follows the
-- cursor by its own drag input; the handle reports the moves and the release.
function InventoryCellPressed(handle, process)
  g_scene:StartDraggingItem(handle)
end
