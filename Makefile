# Two entry points on a fresh Debian 12 machine, as root:
#   make run   builds and runs the shell (against the stand-in service when no
#              real tessoric-web is installed); ARGS=... go to the shell
#   make test  builds and runs every test
.PHONY: run test setup bench

run:
	scripts/run.sh $(ARGS)

test:
	scripts/test.sh

setup:
	scripts/setup.sh

bench:
	scripts/bench.sh
