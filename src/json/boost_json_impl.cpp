// The one translation unit that compiles Boost.JSON's non-template parts into the library.
#include <boost/json/src.hpp>
