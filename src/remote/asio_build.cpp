// Asio and Beast compiled once for the whole program: every other file that
// includes them sees only declarations (BOOST_ASIO_SEPARATE_COMPILATION and
// BOOST_BEAST_SEPARATE_COMPILATION are set on the core library), which keeps
// each of them from taking half a minute to build.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
