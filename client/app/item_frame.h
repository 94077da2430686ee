// The item slot every screen shows: `ItemFrame` (type "item_frame") draws an
// item's icon in a rarity ring with an optional value badge and AP gem, and
// keeps the item's tooltip text; `ItemIcon` (type "item_icon", a sprite) is
// the icon, drawn with its own shader so that it can show how ready the item
// is (a sweep) and a greyed look.
//
// A frame loads "item_frame.xml" of the scene's package as its only child.
#pragma once

#include <cstdint>

#include "engine/render/sprite.h"
#include "engine/render/text_markup.h"

class Item;
class Popup;
class TextArea;

class ItemIcon : public Sprite {
 public:
  explicit ItemIcon(SceneServices* scene) : Sprite(scene) {}
  ~ItemIcon() override = default;

  void Render() override;
  // "readiness" and "radius" on top of the sprite's channels.
  AnimationChannel FindChannel(const char* name) override;
  const char* GetClassName() const override { return "item_icon"; }
  const char* GetSuperclassName() const override { return "sprite"; }
  // Its runs share the batch with plain sprites and text areas.
  const char* GetRenderBatchName() const override { return "quads"; }

  static bool InitType() { return true; }
  static void ShutdownType();
  static Entity* Create(SceneServices* scene) { return new ItemIcon(scene); }

  // Percent of a full turn shown as ready (100 = ready).
  float readiness = 100.0f;
  // Radius of the round mask in slot units (0.5 = the slot's inscribed circle).
  float radius = 0.5f;
  // 0 full colour, 1 fully grey.
  float m_desaturate = 0.0f;
};

class ItemFrame : public Entity {
 public:
  explicit ItemFrame(SceneServices* scene);
  ~ItemFrame() override = default;
  const char* GetClassName() const override { return "item_frame"; }
  // The widget draws through its children only.
  const char* GetRenderBatchName() const override { return nullptr; }

  static bool InitType() { return true; }
  static void ShutdownType() {}
  static Entity* Create(SceneServices* scene) { return new ItemFrame(scene); }

  // Display modes: 0 plain frame, 1 value badge, 2 badge with AP gem and cost.
  // -1 for `apCost` or `value` stands for the item's own.
  void SetItem(const Item* item, int displayMode, int apCost, int value, int charges, bool apGlowOn,
               int readiness, bool affordable, bool withInput);
  void SetEmpty(bool locked);
  void SetDisplayMode(int mode);
  void PlayActivateEffect();
  void ShowTutorialGlow(bool show);
  void SetQueuedGlow(bool show);
  // 0..1; the icon's desaturation becomes 1 - x. Other values are ignored.
  void SetProgress(float x);
  // The item tooltip beside the icon; nothing while no item is shown.
  Entity* ShowTooltip(Popup& popup, float rotation);
  float GetProgress() const;
  void RebuildDescription();

  const Item* GetItem() const { return m_item; }
  const TextAreaBuffer& GetDescription() const { return m_description; }
  ItemIcon* GetIcon() const { return m_icon; }
  Entity* GetRoot() const { return m_root; }
  Entity* GetRing() const { return m_ring; }
  TextArea* GetValueLabel() const { return m_valueLabel; }
  TextArea* GetCostLabel() const { return m_costLabel; }
  Sprite* GetEmptyIcon() const { return m_emptyIcon; }
  Entity* GetQueueGlow() const { return m_queueGlow; }

  // The tooltip size of item descriptions (pc layout).
  static constexpr float kTooltipWidth = 730.0f;
  static constexpr float kTooltipHeight = 330.0f;

 private:
  void UpdateVisuals();
  void UpdateValueBadge();

  Entity* m_root = nullptr;
  Entity* m_apGlow = nullptr;
  Sprite* m_apGem = nullptr;
  Sprite* m_emptyIcon = nullptr;
  Entity* m_ring = nullptr;
  ItemIcon* m_icon = nullptr;
  Sprite* m_valueBg = nullptr;
  Sprite* m_border = nullptr;
  TextArea* m_costLabel = nullptr;
  Sprite* m_valueIcon = nullptr;
  TextArea* m_valueLabel = nullptr;
  Entity* m_activateEffect1 = nullptr;
  Entity* m_activateEffect2 = nullptr;
  Entity* m_tutorialHighlight = nullptr;
  Entity* m_queueGlow = nullptr;

  const Item* m_item = nullptr;
  int m_displayMode = 0;
  int m_apCost = -1;
  int m_value = -1;
  int m_charges = 0;
  bool m_apGlowOn = false;
  int m_readiness = 100;
  bool m_affordable = true;
  bool m_locked = false;
  TextAreaBuffer m_description;
};

// The item icons' shader program, for looking at its name and defines.
const RenderProgram& ItemIconRenderProgram();

// Registers "item_frame" and "item_icon".
void RegisterGameWidgetTypes();
