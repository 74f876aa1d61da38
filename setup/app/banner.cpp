#include "app/banner.h"

#include "res/resource.h"
#include "win32/dialog.h"

namespace {

// The banner's picture is drawn on a grid of this many pixels; its words stand where the picture
// leaves room for them, in font sizes of that grid.
constexpr int kBannerWidth = 164;
constexpr int kBannerHeight = 314;

win32::UniqueFont BannerFont(int grid_pixels, double scale, int smallest, int weight) {
  int height = static_cast<int>(grid_pixels * scale + 0.5);
  if (height < smallest) height = smallest;
  return win32::UniqueFont(::CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                                         CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS,
                                         L"Microsoft YaHei"));
}

// Draws `text` centred in the band from `top` to `bottom` (pixels of the banner as shown).
void BannerLine(HDC dc, HFONT font, COLORREF colour, const wchar_t* text, int width, int top, int bottom) {
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetTextColor(dc, colour);
  RECT band = {0, top, width, bottom};
  ::DrawTextW(dc, text, -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

}  // namespace

void Banner::Prepare(HWND control) {
  art_.reset(static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BANNER), IMAGE_BITMAP,
                                               0, 0, LR_CREATEDIBSECTION)));
  RECT shown;
  ::GetClientRect(control, &shown);
  const double scale = static_cast<double>(shown.bottom - shown.top) / kBannerHeight;
  // Below 9 pixels at 96 DPI Chinese characters are no longer legible.
  const int smallest = win32::ScaleToDpi(9, control);
  name_font_ = BannerFont(38, scale, smallest, FW_NORMAL);
  product_font_ = BannerFont(14, scale, smallest, FW_NORMAL);
  line_font_ = BannerFont(11, scale, smallest, FW_NORMAL);
}

void Banner::Draw(const DRAWITEMSTRUCT& item) const {
  const int width = item.rcItem.right - item.rcItem.left, height = item.rcItem.bottom - item.rcItem.top;
  if (width <= 0 || height <= 0) return;
  // Drawn whole off screen first, so that the words never flicker over a bare picture.
  win32::UniqueMemoryDC canvas(::CreateCompatibleDC(item.hDC));
  win32::UniqueBitmap pixels(::CreateCompatibleBitmap(item.hDC, width, height));
  if (!canvas || !pixels) return;
  HGDIOBJ old_pixels = ::SelectObject(canvas.get(), pixels.get());
  if (art_) {
    win32::UniqueMemoryDC art(::CreateCompatibleDC(item.hDC));
    HGDIOBJ old_art = ::SelectObject(art.get(), art_.get());
    ::SetStretchBltMode(canvas.get(), HALFTONE);
    ::SetBrushOrgEx(canvas.get(), 0, 0, nullptr);
    ::StretchBlt(canvas.get(), 0, 0, width, height, art.get(), 0, 0, kBannerWidth, kBannerHeight, SRCCOPY);
    ::SelectObject(art.get(), old_art);
  } else {
    ::FillRect(canvas.get(), &item.rcItem, ::GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  ::SetBkMode(canvas.get(), TRANSPARENT);
  auto y = [height](int grid) { return static_cast<int>(static_cast<double>(grid) * height / kBannerHeight + 0.5); };
  BannerLine(canvas.get(), name_font_.get(), RGB(0xFF, 0xFF, 0xFF), L"Zeva", width, y(22), y(84));
  BannerLine(canvas.get(), product_font_.get(), RGB(0xFF, 0xFF, 0xFF), L"数字证书客户端软件", width, y(262), y(284));
  BannerLine(canvas.get(), line_font_.get(), RGB(0xA9, 0xC3, 0xE6), L"USB Key · 证书管理", width, y(284), y(302));
  ::BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, canvas.get(), 0, 0, SRCCOPY);
  ::SelectObject(canvas.get(), old_pixels);
}
