#pragma once

// Whether the tray's balloons reach a desktop notification server that draws markup in their
// texts (it advertises "body-markup"): a text from outside must then be escaped to show as sent.
bool balloonsTakeMarkup();
