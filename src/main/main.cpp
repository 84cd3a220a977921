// The executable's entry point; the shell's start-up lives in run_app.
int main()
{
    return 0;
}
