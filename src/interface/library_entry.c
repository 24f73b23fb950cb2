/* The shared library's own translation unit. Everything else comes from the
 * core archive; loading the library runs nothing of HOX's own. */
int hoxLibraryEntryUnused;
