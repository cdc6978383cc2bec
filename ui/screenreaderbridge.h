#pragma once

// Lets the desktop's screen readers find the client however soon after the accessibility bus it
// starts. Call once, after the application object is made and before its event loop runs.
void prepareScreenReaderBridge();
