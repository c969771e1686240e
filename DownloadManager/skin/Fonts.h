#pragma once

namespace skin {

// Maps the Windows face names the program's texts ask for ("宋体", "Arial", "MS Shell Dlg") to
// installed faces that hold the Chinese glyphs. Safe to call more than once; the dialogs call it
// themselves, the application calls it before it builds any window.
void InstallFontSubstitutions();

}  // namespace skin
