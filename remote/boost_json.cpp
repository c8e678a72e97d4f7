// Boost.JSON's compiled part, built into this library once (Debian ships Boost.JSON as headers
// to be built this way; there is no libboost_json to link for this Boost).
#include <boost/json/src.hpp>
