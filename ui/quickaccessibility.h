#pragma once

// Mends what Qt Quick tells assistive technology about two kinds of items, by wrapping Qt Quick's
// own accessible interface for them:
// - text fields in a password echo mode: their accessible value, text and text-change notices
//   carry one '*' a character, as the field shows; name, role, focus and caret stay as usual;
// - items with the progress-bar role (the statistics gauges): a value interface reading their
//   `value`, between 0 and their `maxValue`.
// Installed once, after the first Qt Quick window is made (Qt Quick's own factory must come
// before it); later calls do nothing.
void installQuickAccessibility();
