/*
 * Turns the platform's single-instance answer into a decision to start or to quit, and once a
 * frame brings the window forward when a later start has asked for it.
 */
#include "client/app/single_instance.h"

#include "engine/platform/log.h"
#include "engine/platform/single_instance.h"
#include "engine/platform/window.h"

bool ClaimSingleInstance() {
  switch (PAcquireSingleInstance("corveline")) {
    case PInstance_Another:
      PLog("Another instance is running; asked it to come forward.");
      return false;
    case PInstance_Error:
      // Better two instances than none.
      PLog("Cannot check for another instance; starting anyway.");
      return true;
    case PInstance_First:
      return true;
  }
  // Reached only for a result outside the three cases; the start then goes ahead.
  return true;
}

void ServiceSingleInstance() {
  if (!PPollInstanceRaise()) return;
  PLog("Another start asked for this window; it comes forward.");
  PBringWindowToFront();
}
