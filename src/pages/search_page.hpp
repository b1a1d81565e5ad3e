// The Search page: a search field over the station list of the live search
// query. While the field holds nothing but white space a hint says how many
// stations the catalog holds; a search that finds nothing says so, quoting
// the text as typed. The text lives in the window's scene. Main thread only.
#pragma once

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

// The page's live query belongs to the owner current when it is made.
qev_pieces::Piece search_page(Scene scene);

}  // namespace qevapp
