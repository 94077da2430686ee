// The engine's own entity and state-process types, registered by the base
// PelluxApp::RegisterEntityTypes and PelluxApp::RegisterStateProcessTypes.
// An application that adds types of its own overrides those operations and
// calls the base first.
#pragma once

// "entity" and every engine entity type below it.
void RegisterEngineEntityTypes();
// "state_process", "trigger" and every engine process type below them.
void RegisterEngineStateProcessTypes();
