// The client's one-instance rule (production only; development runs may
// start as many as they like).
#pragma once

// Before any window exists: false when another instance runs. It has been
// asked to come forward, and this process ends with exit code 0.
bool ClaimSingleInstance();
// Once a frame: brings the window to the front when a second start asked.
void ServiceSingleInstance();
