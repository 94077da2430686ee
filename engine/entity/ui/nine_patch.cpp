/*
 * Builds a resizable panel from nine child sprites and lays them out again whenever its size
 * changes. Loading picks an atlas and a slot prefix, then SetImages gives each sprite its slot,
 * checks that the pieces fit and passes the natural size to SetSize. Writes to the size channel
 * end in SetSize too, so stretching, placing and updating m_size happen in one place. SetSize
 * reads the corner sizes back from the sprites, so the images have to be set before a size is
 * meaningful.
 */
#include "engine/entity/ui/nine_patch.h"

#include <cstring>
#include <string>

#include "engine/filesystem/package.h"
#include "engine/platform/log.h"
#include "engine/render/atlas.h"
#include "engine/render/scene.h"
#include "engine/render/sprite.h"

namespace {

// How far the stretched pieces reach under their neighbours, so that no
// seam shows between them.
constexpr float kOverlap = 2.0f;

}  // namespace

NinePatch::NinePatch(SceneServices* scene) : Entity(scene) {
  // The body goes in first and the corners last, so the borders cover the body's overlap and the
  // corners cover the ends of the borders.
  m_body = new Sprite(scene);
  AddChild(m_body);
  for (Sprite*& border : m_borders) {
    border = new Sprite(scene);
    AddChild(border);
  }
  for (Sprite*& corner : m_corners) {
    corner = new Sprite(scene);
    AddChild(corner);
  }
}

bool NinePatch::LoadFromXML(XMLNode* element, Package* package) {
  const char* atlasName = nullptr;
  const char* packName = nullptr;
  const char* prefix = nullptr;
  // Attributes can come in any order, so they are gathered here and used after the loop.
  for (XMLAttr attribute : XMLAttributes(element)) {
    const char* name = attribute.name;
    if (strcmp(name, "atlas") == 0) {
      atlasName = attribute.value;
    } else if (strcmp(name, "pack") == 0) {
      packName = attribute.value;
    } else if (strcmp(name, "prefix") == 0) {
      prefix = attribute.value;
    }
  }
  if (atlasName && prefix) {
    // Lives outside the inner branch so that an opened package still exists while SetImages reads
    // from it. Without a pack, source stays null and SetImages falls back to the scene's package;
    // the package argument only reaches the entity's part.
    Package ownPackage;
    Package* source = nullptr;
    if (packName) {
      if (!ownPackage.Open(packName)) {
        PLOG_ERROR("Cannot open package '%s' for nine-patch '%s'.", packName,
                   GetFullName().c_str());
        return false;
      }
      source = &ownPackage;
    }
    if (!SetImages(source, atlasName, prefix)) return false;
  }
  return Entity::LoadFromXML(element, package);
}

bool NinePatch::SetImages(Package* package, const char* atlasName, const char* prefix) {
  if (!package && m_scene) package = m_scene->GetPackage();
  Atlas* atlas = Atlas::Get(package, atlasName ? atlasName : "");
  if (!atlas) return false;

  struct Piece {
    Sprite* sprite;
    const char* suffix;
  };
  const Piece pieces[] = {
      {m_corners[Corner_UpperLeft], "_corner_ul"},
      {m_corners[Corner_LowerLeft], "_corner_ll"},
      {m_corners[Corner_LowerRight], "_corner_lr"},
      {m_corners[Corner_UpperRight], "_corner_ur"},
      {m_borders[Border_Left], "_border_left"},
      {m_borders[Border_Bottom], "_border_bottom"},
      {m_borders[Border_Right], "_border_right"},
      {m_borders[Border_Top], "_border_top"},
      {m_body, "_body"},
  };
  for (const Piece& piece : pieces) {
    std::string slotName = std::string(prefix ? prefix : "") + piece.suffix;
    if (!piece.sprite->SetVisual(atlas, slotName.c_str(), 0)) {
      // The reference from Atlas::Get has to be dropped on this early exit as well.
      atlas->Release();
      return false;
    }
  }
  // Each sprite holds a reference of its own.
  atlas->Release();

  const Vector2& ul = m_corners[Corner_UpperLeft]->GetSize();
  const Vector2& ll = m_corners[Corner_LowerLeft]->GetSize();
  const Vector2& lr = m_corners[Corner_LowerRight]->GetSize();
  const Vector2& ur = m_corners[Corner_UpperRight]->GetSize();
  const Vector2& left = m_borders[Border_Left]->GetSize();
  const Vector2& bottom = m_borders[Border_Bottom]->GetSize();
  const Vector2& right = m_borders[Border_Right]->GetSize();
  const Vector2& top = m_borders[Border_Top]->GetSize();
  // SetSize takes each side's thickness from a single corner, so both corners and the border along
  // a side must match exactly. Left corners 16 wide with a left border 15 wide are refused.
  if (ul.x != ll.x || ll.x != left.x) {
    PLOG_ERROR("Inconsistent left border width: UL %.0f, LL %.0f, L %.0f", ul.x, ll.x, left.x);
    return false;
  }
  if (lr.x != ur.x || ur.x != right.x) {
    PLOG_ERROR("Inconsistent right border width: LR %.0f, UR %.0f, R %.0f", lr.x, ur.x, right.x);
    return false;
  }
  if (ul.y != ur.y || ur.y != top.y) {
    PLOG_ERROR("Inconsistent top border height: UL %.0f, UR %.0f, T %.0f", ul.y, ur.y, top.y);
    return false;
  }
  if (ll.y != lr.y || lr.y != bottom.y) {
    PLOG_ERROR("Inconsistent bottom border height: LL %.0f, LR %.0f, B %.0f", ll.y, lr.y, bottom.y);
    return false;
  }
  const Vector2& body = m_body->GetSize();
  // The natural size shows the body unstretched: corners 16 wide and a body 32 wide give 16 + 32 +
  // 16 = 64.
  SetSize(ul.x + body.x + ur.x, ul.y + body.y + ll.y);
  return true;
}

void NinePatch::SetSize(float width, float height) {
  float l = m_corners[Corner_UpperLeft]->GetSize().x;
  float r = m_corners[Corner_UpperRight]->GetSize().x;
  float t = m_corners[Corner_UpperLeft]->GetSize().y;
  float b = m_corners[Corner_LowerLeft]->GetSize().y;
  float innerWidth = width - (l + r);
  float innerHeight = height - (t + b);
  // Written as a negated comparison so that NaN also becomes 0. With corners 16 wide, a width of
  // 20 gives 20 - 32 = -12, hence 0, and m_size.x becomes 32.
  if (!(innerWidth > 0.0f)) innerWidth = 0.0f;
  if (!(innerHeight > 0.0f)) innerHeight = 0.0f;
  m_size = {l + innerWidth + r, t + innerHeight + b};

  // The three helpers read the position back first, so the coordinates they are not given, z
  // included, stay as they were.
  auto place = [](Sprite* sprite, float x, float y) {
    Vector3 position = sprite->GetPosition();
    position.x = x;
    position.y = y;
    sprite->SetPosition(position);
  };
  auto placeX = [](Sprite* sprite, float x) {
    Vector3 position = sprite->GetPosition();
    position.x = x;
    sprite->SetPosition(position);
  };
  auto placeY = [](Sprite* sprite, float y) {
    Vector3 position = sprite->GetPosition();
    position.y = y;
    sprite->SetPosition(position);
  };

  // At width 100 with corners 16 wide, innerWidth is 68; the body is 72 wide and starts at 14, so
  // it ends at 86 and reaches 2 under each side border.
  m_body->SetSize({innerWidth + 2.0f * kOverlap, innerHeight + 2.0f * kOverlap});
  place(m_body, l - kOverlap, t - kOverlap);

  // The upper left corner is not moved, as the layout counts from its place at the origin. The
  // upper right one needs only a new x for the same reason.
  placeY(m_corners[Corner_LowerLeft], t + innerHeight);
  place(m_corners[Corner_LowerRight], l + innerWidth, t + innerHeight);
  placeX(m_corners[Corner_UpperRight], l + innerWidth);

  Sprite* top = m_borders[Border_Top];
  Sprite* bottom = m_borders[Border_Bottom];
  Sprite* left = m_borders[Border_Left];
  Sprite* right = m_borders[Border_Right];
  // Borders grow along their own side only; the thickness is read back from the sprite and kept.
  top->SetSize({innerWidth + 2.0f * kOverlap, top->GetSize().y});
  bottom->SetSize({innerWidth + 2.0f * kOverlap, bottom->GetSize().y});
  left->SetSize({left->GetSize().x, innerHeight + 2.0f * kOverlap});
  right->SetSize({right->GetSize().x, innerHeight + 2.0f * kOverlap});
  placeY(left, t - kOverlap);
  place(bottom, l - kOverlap, t + innerHeight);
  // The upper right corner's height equals t once SetImages has accepted the pieces, so this lines
  // up with the left border.
  place(right, l + innerWidth, m_corners[Corner_UpperRight]->GetSize().y - kOverlap);
  placeX(top, l - kOverlap);
}

AnimationChannel NinePatch::FindChannel(const char* name) {
  // The address of m_size identifies the channel, and SetChannel recognises it by that address.
  // Writing m_size directly would leave the sprites in their old layout.
  if (name && strcmp(name, "size") == 0) return {this, &m_size, ChannelType_Vector2, true};
  return Entity::FindChannel(name);
}

bool NinePatch::SetChannel(void* valuePointer, const void* newValue) {
  if (valuePointer == &m_size) {
    Vector2 size;
    memcpy(&size, newValue, sizeof size);
    SetSize(size.x, size.y);
    return true;
  }
  return Entity::SetChannel(valuePointer, newValue);
}

bool NinePatch::HitTest(const Vector3& origin, const Vector3& direction, int* out) {
  // Set to 0 on a miss too, so callers have to go by the return value. The direction is ignored;
  // just the origin's x and y are tested.
  if (out) *out = 0;
  return IsPointInRect({0.0f, 0.0f, m_size.x, m_size.y}, {origin.x, origin.y},
                       Matrix2x3::From(m_worldMatrix), 0);
}

// ---- The type ----------------------------------------------------------------------

bool NinePatch::InitType() { return true; }
void NinePatch::ShutdownType() {}
Entity* NinePatch::Create(SceneServices* scene) { return new NinePatch(scene); }

const luaL_Reg* NinePatch::GetScriptMethods() {
  static const luaL_Reg kNone[] = {{nullptr, nullptr}};
  return kNone;
}
