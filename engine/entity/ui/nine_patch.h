// Nine-patches: resizable panels drawn from nine atlas slots. The four
// corners keep their size, the four borders stretch along one axis and the
// body along both, so panels, popups and frames can take any size at run
// time through the "size" channel.
//
// The slots of one panel share a prefix: prefix + "_corner_ul", "_corner_ll",
// "_corner_lr", "_corner_ur", "_border_left", "_border_bottom",
// "_border_right", "_border_top" and "_body". Each piece is a child sprite
// with the default sprite flags, so it starts at its slot's size.
#pragma once

#include <lua.hpp>

#include "engine/entity/entity.h"

class Package;
class Sprite;

class NinePatch : public Entity {
 public:
  enum Corner { Corner_UpperLeft, Corner_LowerLeft, Corner_LowerRight, Corner_UpperRight };
  enum Border { Border_Left, Border_Bottom, Border_Right, Border_Top };

  // Creates the nine sprites as children, in drawing order: body, borders
  // (left, bottom, right, top), corners (upper left, lower left, lower right,
  // upper right).
  explicit NinePatch(SceneServices* scene);

  // "atlas", "pack" and "prefix" set the images (only with both atlas and
  // prefix) before the entity's part loads, so a "size" value lays out the
  // loaded images.
  bool LoadFromXML(XMLNode* element, Package* package) override;
  // "size" (vector2, written through SetChannel); other names as Entity.
  AnimationChannel FindChannel(const char* name) override;
  bool SetChannel(void* valuePointer, const void* newValue) override;
  // The rectangle from (0, 0) to the size in the panel's own space.
  bool HitTest(const Vector3& origin, const Vector3& direction, int* out) override;
  const char* GetClassName() const override { return "nine_patch"; }
  const char* GetSuperclassName() const override { return "entity"; }

  // The nine images from `package` (null: the scene's), then the natural
  // size. False when the atlas or a slot is missing or the slot sizes do not
  // fit together.
  bool SetImages(Package* package, const char* atlasName, const char* prefix);
  // Lays the pieces out for a size; a size below the corners' is raised to it.
  void SetSize(float width, float height);
  const Vector2& GetSize() const { return m_size; }

  Sprite* GetCorner(Corner corner) const { return m_corners[corner]; }
  Sprite* GetBorder(Border border) const { return m_borders[border]; }
  Sprite* GetBody() const { return m_body; }

  // ---- The type ("nine_patch" below "entity", no methods of its own) ----------

  static bool InitType();
  static void ShutdownType();
  static Entity* Create(SceneServices* scene);
  static const luaL_Reg* GetScriptMethods();

 private:
  // Owned as children.
  Sprite* m_corners[4] = {};
  Sprite* m_borders[4] = {};
  Sprite* m_body = nullptr;
  Vector2 m_size;
};
