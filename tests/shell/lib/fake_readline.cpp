// A library by Readline's soname that holds none of Readline's names: nautil
// loads it and finds the first name it looks for missing.
extern "C" {
int nautil_not_readline = 0;
}
