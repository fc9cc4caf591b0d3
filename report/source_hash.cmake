# cmake -DOUT=FILE -DSOURCES="a;b;..." -P source_hash.cmake: writes FILE defining
# report::kPageSources, a hash of the sources that make the pages, so that a page made by
# other code is made again. FILE is rewritten only when the hash changes.
set(all "")
foreach(f IN LISTS SOURCES)
  file(SHA256 ${f} h)
  string(APPEND all "${h}")
endforeach()
string(SHA256 total "${all}")
string(SUBSTRING "${total}" 0 16 short)
file(CONFIGURE OUTPUT ${OUT} CONTENT "// Generated: a hash of the sources that make the report's pages.
namespace report {
extern const char* const kPageSources;
const char* const kPageSources = \"${short}\";
}  // namespace report
")
