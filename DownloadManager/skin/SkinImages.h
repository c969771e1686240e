#pragma once

#include <QImage>

namespace skin {

// A skin bitmap by its resource id, looked up as "skin:<id>.png": the product's artwork is
// compiled in under ":/skin" (library product_art), and that is the search path unless one was
// set before the first lookup (tests put a folder of their own first). The image is opaque, as a
// bitmap is: an alpha channel is dropped. A missing or unreadable image is a null image.
QImage LoadSkinImage(int resourceId);

}  // namespace skin
