#pragma once

// Registers the compiled-in Ubuntu face and makes it the application font; without the face the
// platform's default font stays.
void setApplicationFont();
