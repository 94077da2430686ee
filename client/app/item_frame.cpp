/*
 * Draws an item's icon and dresses the frame around it. ItemIcon is a sprite with a radius, a
 * readiness sweep and a desaturation, drawn either through the shared batch or with its own
 * program. ItemFrame loads its parts from item_frame.xml and keeps the values of the last SetItem;
 * UpdateVisuals turns them into atlas slots, states and visibility, and UpdateValueBadge fills in
 * the numbers and hands the readiness to the icon. SetEmpty and SetDisplayMode change part of
 * those values and run the same refresh.
 */
#include "client/app/item_frame.h"

#include <cmath>
#include <cstring>
#include <string>

#include "client/app/item_text.h"
#include "client/app/popup.h"
#include "engine/entity/entity_state.h"
#include "engine/platform/log.h"
#include "engine/render/gl_functions.h"
#include "engine/render/opengl.h"
#include "engine/render/render_program.h"
#include "engine/render/render_utils.h"
#include "engine/render/scene.h"
#include "engine/render/text_area.h"
#include "game/play_material_db.h"

namespace {

// Compiles nothing until the first icon draws.
RenderProgram g_itemIconProgram("item_icon", nullptr);

RenderProgram& ItemIconProgram() { return g_itemIconProgram; }

template <class T>
T* Find(Entity* parent, const char* name) {
  // Gives null both for a missing child and for one of another type; the constructor's PCHECK
  // catches either case.
  return dynamic_cast<T*>(parent->FindChild(name));
}

void Enter(Entity* entity, const char* state) { entity->EnterState(state, false); }

}  // namespace

const RenderProgram& ItemIconRenderProgram() { return g_itemIconProgram; }

// ---- ItemIcon ---------------------------------------------------------------

void ItemIcon::ShutdownType() { ItemIconProgram().Reset(); }

AnimationChannel ItemIcon::FindChannel(const char* name) {
  // The channel points straight at the member, so an animation writes the value that the next
  // Render reads. Other names go to Sprite.
  if (strcmp(name, "readiness") == 0) return {this, &readiness, ChannelType_Float, false};
  if (strcmp(name, "radius") == 0) return {this, &radius, ChannelType_Float, false};
  return Sprite::FindChannel(name);
}

void ItemIcon::Render() {
  if (m_visual.atlas == nullptr || m_color.w == 0.0f) return;
  // The cast makes a negative sum a huge number, so the single test below catches both ends: -1
  // becomes 4294967295. It has to pass before ComputeRenderInfo uses the visual.
  uint32_t index = static_cast<uint32_t>(m_visual.baseSlot + m_visual.slot);
  if (index >= m_visual.atlas->GetSlots().size()) {
    PLOG_ERROR("Invalid slot %u for '%s'.", index, GetFullName().c_str());
    return;
  }
  Vector4 texTransform;
  const Atlas::SlotInfo* slot = ComputeRenderInfo(m_visual, &texTransform);
  if (slot == nullptr) return;
  Matrix3x4 wvp;
  ComputeRenderMatrix(&wvp);
  const float a = m_color.w;
  // Turns a percentage into an angle in radians: 25 gives a quarter turn, about 1.57, and 100 a
  // full turn.
  const float sweep = readiness * 0.01f * 2.0f * static_cast<float>(M_PI);

  // Drawn by its list, the icon joins the batch of the frame's other parts:
  // a draw of its own for each of them would cost more than all of the
  // frame's quads together.
  if (GetRenderListEntity() == this) {
    BatchCorner corners[4];
    MakeBatchCorners(wvp, &texTransform, m_color, corners);
    // The radius is passed squared here and in g_radius below; both paths must agree or the icon's
    // edge would differ between them.
    const RoundCut cut{radius * radius, m_desaturate, sweep};
    AddBatchQuad(corners, m_visual.atlas->GetPageTexture(slot->page), false, &cut);
    return;
  }
  // Called by another entity's Render: after what the batch holds.
  FlushBatch();

  RenderProgram& program = ItemIconProgram();
  const VertexArray* quad = GetGlobalQuad();
  // Without a usable program there is nothing to draw with, so this leaves before the debug group
  // is opened and needs no matching pop.
  if (program.GetVariant(0, quad->declaration)->program == 0) return;
  PushGLDebugGroup("ItemIcon::Render()");
  program.Bind(0, quad);
  glUniform4fv(program.GetUniformLocation("g_wvpMat"), 3, &wvp.m[0][0]);
  glUniform4fv(program.GetUniformLocation("g_texTransform"), 1, &texTransform.x);
  glUniform1i(program.GetUniformLocation("g_texture"), 0);
  // The colour is multiplied by its alpha here: (1, 0.5, 0) at alpha 0.5 is sent as (0.5, 0.25, 0,
  // 0.5). The batch path hands over m_color as it is.
  glUniform4f(program.GetUniformLocation("g_color"), m_color.x * a, m_color.y * a, m_color.z * a,
              a);
  glUniform1f(program.GetUniformLocation("g_radius"), radius * radius);
  glUniform1f(program.GetUniformLocation("g_desaturate"), m_desaturate);
  glUniform1f(program.GetUniformLocation("g_readinessAngle"), sweep);
  glBindTexture(GL_TEXTURE_2D, m_visual.atlas->GetPageTexture(slot->page));
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program.Unbind();
  PopGLDebugGroup();
}

// ---- ItemFrame --------------------------------------------------------------

ItemFrame::ItemFrame(SceneServices* scene) : Entity(scene) {
  m_root = Entity::LoadFromFile(scene->GetPackage(), "item_frame.xml", scene);
  PCHECK(m_root);
  AddChild(m_root);
  m_apGlow = m_root->FindChild("ap_glow");
  m_apGem = Find<Sprite>(m_root, "ap_gem");
  m_emptyIcon = Find<Sprite>(m_root, "empty");
  m_ring = m_root->FindChild("ring");
  m_icon = Find<ItemIcon>(m_root, "icon");
  m_valueBg = Find<Sprite>(m_root, "value_bg");
  m_border = Find<Sprite>(m_root, "border");
  m_costLabel = Find<TextArea>(m_root, "cost");
  m_valueIcon = Find<Sprite>(m_root, "value_icon");
  m_valueLabel = Find<TextArea>(m_root, "value");
  m_activateEffect1 = m_root->FindChild("activate_effect1");
  m_activateEffect2 = m_root->FindChild("activate_effect2");
  m_tutorialHighlight = m_root->FindChild("tutorial_glow");
  // Looked up through the ring, which may still be null at this point; the check below then
  // reports both.
  m_queueGlow = m_ring != nullptr ? m_ring->FindChild("queued_glow") : nullptr;
  // The other methods use these pointers without testing them, so a part missing from the layout
  // has to stop here.
  PCHECK(m_apGlow && m_apGem && m_emptyIcon && m_icon && m_valueBg && m_border && m_costLabel &&
         m_valueIcon && m_valueLabel && m_activateEffect1 && m_activateEffect2 &&
         m_tutorialHighlight && m_ring && m_queueGlow);
}

void ItemFrame::SetItem(const Item* item, int displayMode, int apCost, int value, int charges,
                        bool apGlowOn, int readiness, bool affordable, bool withInput) {
  m_item = item;
  m_displayMode = displayMode;
  m_apCost = apCost;
  m_value = value;
  m_charges = charges;
  m_apGlowOn = apGlowOn;
  m_readiness = readiness;
  m_affordable = affordable;
  // Both refreshes read the members set above, so they come after the assignments.
  UpdateVisuals();
  RebuildDescription();
  Enter(m_root, withInput ? "normal" : "normal_noinput");
}

void ItemFrame::SetEmpty(bool locked) {
  // The other values of the last item stay stored but are not shown, as UpdateVisuals returns
  // early without an item.
  m_item = nullptr;
  m_locked = locked;
  UpdateVisuals();
  RebuildDescription();
}

void ItemFrame::SetDisplayMode(int mode) {
  m_displayMode = mode;
  UpdateVisuals();
}

void ItemFrame::PlayActivateEffect() {
  Enter(m_activateEffect1, "play");
  Enter(m_activateEffect2, "play");
}

void ItemFrame::ShowTutorialGlow(bool show) {
  // The entity is made visible even when the glow is to go away; the state it enters decides what
  // is seen.
  m_tutorialHighlight->SetVisible(true);
  Enter(m_tutorialHighlight, show ? "show" : "hidden");
}

void ItemFrame::SetQueuedGlow(bool show) { m_queueGlow->SetVisible(show); }

void ItemFrame::SetProgress(float x) {
  // A value outside 0 to 1 is ignored and the last one stays. Progress 0.25 gives a desaturation
  // of 0.75, and GetProgress turns it back.
  if (x >= 0.0f && x <= 1.0f) m_icon->m_desaturate = 1.0f - x;
}

Entity* ItemFrame::ShowTooltip(Popup& popup, float rotation) {
  // Returns null for an empty frame or a hidden icon and leaves the popup untouched, so callers
  // must test the result.
  if (!m_icon->IsVisible() || m_item == nullptr) return nullptr;
  popup.SetRichText(m_description);
  popup.SetSize(static_cast<int>(kTooltipWidth), static_cast<int>(kTooltipHeight), true);
  Vector2 size = m_icon->GetSize();
  // The tooltip is anchored at the icon's centre: half its size, taken through the world matrix,
  // with the depth dropped.
  Vector3 point = m_icon->GetWorldMatrix(true).TransformPoint({size.x * 0.5f, size.y * 0.5f, 0.0f});
  Entity* root = popup.ShowTooltip({point.x, point.y}, rotation, {60.0f, 70.0f});
  popup.SetItem(m_item);
  return root;
}

float ItemFrame::GetProgress() const { return 1.0f - m_icon->m_desaturate; }

void ItemFrame::RebuildDescription() {
  m_description.Clear();
  // For an empty slot this passes a null item.
  BuildItemDescription(m_item, m_description);
}

void ItemFrame::UpdateVisuals() {
  auto hideBadges = [this] {
    m_apGlow->SetVisible(false);
    m_apGem->SetVisible(false);
    m_valueBg->SetVisible(false);
    m_costLabel->SetVisible(false);
    m_valueIcon->SetVisible(false);
    m_valueLabel->SetVisible(false);
  };
  if (m_item == nullptr) {
    m_border->SetBaseSlot("item_border_simple");
    m_emptyIcon->SetVisible(true);
    m_emptyIcon->SetBaseSlot(m_locked ? "item_slot_locked" : "item_empty");
    Enter(m_ring, "default");
    hideBadges();
    m_icon->SetVisible(false);
    m_queueGlow->SetVisible(false);
    return;
  }
  m_emptyIcon->SetVisible(false);
  m_icon->SetVisible(true);
  Enter(m_ring, PlayMaterialDB::rarityName(*m_item));
  const Atlas* atlas = m_icon->GetVisual().atlas;
  // FindSlot gives a negative number for an unknown name. Without an atlas, or without that slot,
  // the frame shows "missing_icon".
  bool known = atlas != nullptr && atlas->FindSlot(m_item->icon.c_str()) >= 0;
  m_icon->SetBaseSlot(known ? m_item->icon.c_str() : "missing_icon");

  bool trinket = m_item->type == ItemType_Trinket;
  // Looks at the charges the item is defined with, not at m_charges. A trinket that has none gets
  // the plain frame in every mode, while one whose charges are used up keeps its badge.
  if (m_displayMode == 0 || (trinket && m_item->charges <= 0)) {
    m_border->SetBaseSlot("item_border_simple");
    hideBadges();
    return;
  }
  // Mode 2 adds the cost parts; the other non-zero modes show the value badge alone.
  if (m_displayMode == 2) {
    m_apGlow->SetVisible(m_apGlowOn);
    m_apGem->SetVisible(true);
    m_apGem->SetBaseSlot(m_affordable ? "item_ap_gem_enabled" : "item_ap_gem_disabled");
    m_costLabel->SetVisible(true);
  } else {
    m_apGlow->SetVisible(false);
    m_apGem->SetVisible(false);
    m_costLabel->SetVisible(false);
  }
  if (trinket) {
    // Here m_charges counts: at 0 the badge stays but takes its inactive background.
    m_valueBg->SetBaseSlot(m_charges >= 1 ? "item_value_bg_charges_active"
                                          : "item_value_bg_charges_inactive");
    m_border->SetBaseSlot("item_border_trinket");
    m_valueIcon->SetVisible(false);
  } else {
    bool shield = m_item->type == ItemType_Shield;
    m_valueIcon->SetVisible(true);
    m_valueIcon->SetBaseSlot(shield ? "item_value_icon_defense" : "item_value_icon_damage");
    m_valueBg->SetBaseSlot(shield ? "item_value_bg_defense" : "item_value_bg_damage");
    m_border->SetBaseSlot("item_border_weapon");
  }
  if (!m_apGlowOn) {
    m_tutorialHighlight->SetVisible(true);
    Enter(m_tutorialHighlight, "hidden");
  }
  // A refresh that gets this far turns the queued glow off, so SetQueuedGlow(true) has to follow
  // SetItem or SetDisplayMode.
  m_queueGlow->SetVisible(false);
  m_valueBg->SetVisible(true);
  m_valueLabel->SetVisible(true);
  UpdateValueBadge();
}

void ItemFrame::UpdateValueBadge() {
  // Needs an item; UpdateVisuals calls this only after its null test.
  ItemBadge badge = ComputeItemBadge(*m_item, m_value, m_apCost, m_charges);
  // A negative cost stands for the item's own. It is replaced only after the badge is computed, so
  // that call still sees the negative number.
  if (m_apCost < 0) m_apCost = m_item->cost;
  m_valueLabel->SetText(badge.value.text.c_str());
  m_valueLabel->SetColor(badge.value.color);
  m_costLabel->SetText(badge.cost.text.c_str());
  m_costLabel->SetColor(badge.cost.color);
  // This is where the stored readiness reaches the icon, whose Render reads it as a percentage. It
  // overwrites whatever an animation left in that channel.
  m_icon->readiness = static_cast<float>(m_readiness);
}
