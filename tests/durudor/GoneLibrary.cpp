// A library that a stub module needs and the loader cannot find: it lies outside every search path.
int goneLibraryValue()
{
    return 1;
}
