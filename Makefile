# Two entry points on a fresh Debian 12 machine, as root:
#   make run   builds and runs the shell (against the stand-in service when no
#              real tessoric-web is installed)
#   make test  builds and runs every test
.PHONY: run test setup

run:
	scripts/run.sh

test:
	scripts/test.sh

setup:
	scripts/setup.sh
