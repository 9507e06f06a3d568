#pragma once

#include <QPixmap>

namespace xpl {

// The host's button pictures, drawn in code so the library carries no image files.
// Each is square, `size` pixels wide, on a transparent background.

// A hand pointing at a list: the lookup ("pesquisa") button.
QPixmap searchGlyph(int size = 16);
// An arrow going into a disk: the export button.
QPixmap exportGlyph(int size = 32);
// An arrow coming out of a disk: the import button.
QPixmap importGlyph(int size = 32);
// The greyed variant shown while a button is disabled (same size, alpha kept).
QPixmap greyedGlyph(const QPixmap &glyph);

} // namespace xpl
