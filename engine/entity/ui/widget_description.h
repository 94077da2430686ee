// Loading of the widgets' shared descriptions from "base.pak" (buttons,
// sliders, scroll bars).
#pragma once

class Entity;
class SceneServices;

// The entity of `fileName` in "base.pak"; stops the program when the package
// or the file cannot be loaded.
Entity* LoadWidgetDescription(const char* fileName, SceneServices* scene);
// The descendant at `path`; stops the program when there is none.
Entity* RequireWidgetPart(Entity* root, const char* fileName, const char* path);
// The value of a float user channel of `entity`; stops the program when the
// channel is missing or of another type.
float RequireFloatChannel(Entity* entity, const char* fileName, const char* name);
