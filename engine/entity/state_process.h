// State processes: the behaviours an entity state runs.
#pragma once

class StateProcess {
 public:
  virtual ~StateProcess() = default;

  // Application start-up, after the application's registration operations.
  static void InitSubclasses();
  // Application shutdown.
  static void ShutdownSubclasses();
};
