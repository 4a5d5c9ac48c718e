// The display tests' leak report leaves out what fontconfig and Mesa keep for the life of a process
// (font caches, application fonts, the shader cache): no widget of the kit owns those.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:mesa_shader_cache\n";
}
