#pragma once

namespace VEDE {

// Placeholder for the editor's current document; nothing in this program fills it.
struct Document {};

} // namespace VEDE
