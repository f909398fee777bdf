// The executable's entry point: the class library's start-up runs the
// program's one application object.
#include "platform/ui/app.h"

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
