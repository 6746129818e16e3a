// The installer's pictures, drawn with GDI: the five flags and the background picture.
#ifndef SETUP_WIN_PICTURES_H_
#define SETUP_WIN_PICTURES_H_

#include <windows.h>

namespace setup {

// Draws the flag of `language` (1..5, the numbers of the language table) filling `box`.
void DrawFlag(HDC dc, const RECT& box, int language);

// A bitmap of the background picture, made once and stretched over the background window.
inline constexpr int kBackgroundWidth = 800;
inline constexpr int kBackgroundHeight = 500;
HBITMAP CreateBackgroundPicture();

}  // namespace setup

#endif  // SETUP_WIN_PICTURES_H_
