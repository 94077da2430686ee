// Entities: the nodes of a scene. Types register before start-up and are
// resolved against their superclasses by InitSubclasses.
#pragma once

class Entity {
 public:
  virtual ~Entity() = default;

  // Application start-up, after the application's registration operations.
  static void InitSubclasses();
  // Application shutdown.
  static void ShutdownSubclasses();
};
