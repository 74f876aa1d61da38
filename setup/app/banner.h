// The wizard's left banner: its picture without words, stretched to the banner's size, and its words
// drawn over it in fonts made for that size, so that they stay sharp whatever the dialog's scale.
#pragma once

#include <windows.h>

#include "win32/owners.h"

class Banner {
 public:
  // Loads the picture and makes the fonts for the owner-drawn control as it is laid out.
  void Prepare(HWND control);
  // WM_DRAWITEM of the control.
  void Draw(const DRAWITEMSTRUCT& item) const;

 private:
  win32::UniqueBitmap art_;
  win32::UniqueFont name_font_, product_font_, line_font_;
};
