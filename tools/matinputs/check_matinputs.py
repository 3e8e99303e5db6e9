#!/usr/bin/python3
"""Runs matinputs over a fixture library and checks what it writes.

check_matinputs.py <matinputs> <scratch folder>

The fixture: a data folder with a shader definition of two texture inputs, source images written
here with python3-pil, and a library file with one material over them (and one whose sources are
all missing). The tool must write one .tex file per input of the good material, read each back
through the engine's loaders into a PNG (copied into ZV_TEST_OUTPUT when that is set), and fail
with status 1 for the missing material and for the one that cannot be built.
"""
import os
import shutil
import subprocess
import sys

from PIL import Image

SHADER = """<shader filename="shaders\\inputs" renderer="None">
	<textures>
		<inputs>
			<input name="diffuse" type="2" pixelFormat="2">
				<channel source="base" channel="2"/>
				<channel source="base[2]*mask[3]" channel="0"/>
				<channel source="base" channel="0"/>
				<channel source="mask" channel="3"/>
			</input>
			<input name="detail" type="2" pixelFormat="2">
				<channel source="frames" channel="2"/>
				<channel source="frames" channel="1"/>
				<channel source="frames" channel="0"/>
				<channel source="frames" channel="3"/>
			</input>
		</inputs>
	</textures>
</shader>
"""

LIBRARY = """<collection>
	<categories>
		<category name="Root">
			<objects>
				<object name="Painted" ID="3001" type="1" packageID="0">
					<definition>
						<shader filename="shaders/inputs.sd"/>
						<material tiledAtlas="0"/>
						<object>
							<sources>
								<source name="base" filename="images/src/base.png"/>
								<source name="mask" filename="images/src/mask.png"/>
								<source name="frames" filename="images/src/frame##.png"/>
							</sources>
						</object>
					</definition>
				</object>
				<object name="Lost" ID="3002" type="1" packageID="0">
					<definition>
						<shader filename="shaders/inputs.sd"/>
						<material tiledAtlas="0"/>
						<object>
							<sources>
								<source name="base" filename="images/src/gone.png"/>
							</sources>
						</object>
					</definition>
				</object>
			</objects>
		</category>
	</categories>
</collection>
"""


def fail(message):
    print("matinputs check: " + message)
    sys.exit(1)


def main():
    tool, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    data = os.path.join(scratch, "data")
    sources = os.path.join(data, "images", "src")
    os.makedirs(os.path.join(data, "shaders"))
    os.makedirs(sources)
    with open(os.path.join(data, "shaders", "inputs.sd"), "w") as out:
        out.write(SHADER)
    with open(os.path.join(data, "library.xml"), "w") as out:
        out.write(LIBRARY)
    base = Image.new("RGBA", (200, 120))
    base.putdata([(x, y * 2, 255 - x, 255) for y in range(120) for x in range(200)])
    base.save(os.path.join(sources, "base.png"))
    mask = Image.new("RGBA", (200, 120))
    mask.putdata([(0, 0, 0, 255 if (x // 20 + y // 20) % 2 else 64) for y in range(120) for x in range(200)])
    mask.save(os.path.join(sources, "mask.png"))
    for frame in range(3):
        Image.new("RGBA", (60, 60), (80 * frame, 200, 40, 255)).save(os.path.join(sources, "frame%02d.png" % frame))

    output = os.path.join(scratch, "out")
    preview = os.environ.get("ZV_TEST_OUTPUT") or os.path.join(scratch, "preview")
    run = subprocess.run([tool, data, "library.xml", output, "Painted", "--preview", preview, "--list"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        fail("exit %d: %s%s" % (run.returncode, run.stdout, run.stderr))
    lines = [line.split() for line in run.stdout.splitlines() if line.startswith("Painted ")]
    if [line[1] for line in lines] != ["diffuse", "detail"]:
        fail("unexpected inputs: %r" % run.stdout)
    for _, name, path in lines:
        written = os.path.join(output, path)
        if not os.path.isfile(written) or os.path.getsize(written) < 16:
            fail("%s was not written" % written)
        with open(written, "rb") as tex:
            if tex.read(3) != b"T8X":
                fail("%s is not a texture file" % written)
        png = os.path.join(preview, os.path.splitext(os.path.basename(path))[0] + ".png")
        picture = Image.open(png)
        # The sources' common size: 200 x 120 rounded up to multiples of 128.
        expected = (256, 128) if name == "diffuse" else None
        if expected is not None and picture.size != expected:
            fail("%s is %r, not %r" % (png, picture.size, expected))
        if name == "detail" and picture.size[0] < 128:
            fail("%s is %r: the frame atlas is missing" % (png, picture.size))

    # Without --list the build's console gets one line.
    run = subprocess.run([tool, data, "library.xml", output, "Painted"], capture_output=True, text=True)
    if run.returncode != 0 or run.stdout != "matinputs: 2 texture inputs of 1 materials written\n" or run.stderr:
        fail("summary run: exit %d: %r %r" % (run.returncode, run.stdout, run.stderr))

    for material in ("Lost", "Missing"):
        run = subprocess.run([tool, data, "library.xml", output, material], capture_output=True, text=True)
        if run.returncode != 1:
            fail("%s: exit %d, not 1" % (material, run.returncode))
    print("matinputs check: ok")


if __name__ == "__main__":
    main()
