import { memo } from "react";
import { Icon } from "../components/Icon";
import { WindowedList } from "../components/WindowedList";
import { Empty, IconButton, PanelHead, Pill } from "../components/common";
import type { SkillEntry } from "../operations";
import { usePage, usePageState, type Page } from "../store/page";
import {
  checkSkillUpdates,
  importExistingSkills,
  installSkillFromGithub,
  installSkillZip,
  toggleMcp,
  toggleSkill,
  updateSkill,
  useSkillBranch,
  useSkillRepository,
  useSkillsState,
} from "../store/skills";

// A server switched off here while config.toml gives its name to another: switching it on would
// replace that one, so it waits until that one is renamed or removed.
const SHADOWED_TITLE = "config.toml 中另有同名 MCP 服务：先在 config.toml 中改名或删除它，才能启用这一个";

function Switch(props: { on: boolean; title: string; disabled?: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      aria-label={props.title}
      title={props.title}
      className={props.on ? "switch on" : "switch"}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <span />
    </button>
  );
}

const skillKey = (skill: SkillEntry) => `${skill.directory}:${skill.id}`;

// Drawn again only when its skill or its busy mark changes.
const SkillRow = memo(function SkillRow({ skill, page, switching }: { skill: SkillEntry; page: Page; switching: boolean }) {
  return (
    <li className="list-row" data-skill={skill.id}>
      <div className="row-main">
        <div className="row-title">
          <strong className="ellipsis" title={skill.name}>
            {skill.name}
          </strong>
          {skill.codexIgnores === null ? (
            <Pill ok={skill.enabled}>{skill.enabled ? "已启用" : "已停用"}</Pill>
          ) : (
            <Pill ok={false}>Codex 忽略</Pill>
          )}
          {skill.kind === "system" && <span className="tag">SYSTEM</span>}
          {skill.updateAvailable && <Pill ok={false}>有更新</Pill>}
        </div>
        {skill.codexIgnores !== null && (
          <div className="small">Codex 不加载此技能：{skill.codexIgnores}</div>
        )}
        <div className="muted small">{skill.description}</div>
        <div className="mono muted small ellipsis" title={skill.directory}>
          {skill.directory}
        </div>
      </div>
      <div className="row-buttons">
        {Boolean(skill.source) && (
          <IconButton icon="download" title="更新" onClick={() => void updateSkill(page, skill.id)} />
        )}
        <Switch
          on={skill.enabled}
          title={
            skill.codexIgnores !== null
              ? "Codex 忽略此技能，先修正它的 SKILL.md"
              : skill.toggleable
                ? "启用或停用"
                : "系统技能不可切换"
          }
          disabled={!skill.toggleable || switching}
          onClick={() => void toggleSkill(page, skill.id, skill.enabled)}
        />
      </div>
    </li>
  );
});

export function SkillsView() {
  const page = usePage();
  const state = useSkillsState();
  const repository = useSkillRepository();
  const branch = useSkillBranch();
  const busy = usePageState((current) => current.busy);

  return (
    <div className="view-stack">
      <div className="toolbar">
        <input
          className="toolbar-input mono"
          placeholder="owner/repository"
          value={repository}
          onChange={(e) => page.set({ skillRepository: e.target.value })}
        />
        <input
          className="toolbar-input short mono"
          placeholder="main"
          value={branch}
          onChange={(e) => page.set({ skillBranch: e.target.value })}
        />
        <button type="button" className="button primary" onClick={() => void installSkillFromGithub(page)}>
          <Icon name="download" />
          GitHub 安装
        </button>
        <button type="button" className="button secondary" onClick={() => installSkillZip(page)}>
          <Icon name="upload" />
          ZIP 安装
        </button>
        <button type="button" className="button secondary" onClick={() => void importExistingSkills(page)}>
          扫描导入
        </button>
        <button type="button" className="button secondary" onClick={() => void checkSkillUpdates(page)}>
          <Icon name="refresh" />
          检查更新
        </button>
      </div>

      <section className="panel">
        <PanelHead eyebrow="SKILLS" title="技能" count={state.skills.length} />
        {state.skills.length === 0 ? (
          <Empty>未发现 Skill</Empty>
        ) : (
          <WindowedList
            className="list"
            items={state.skills}
            itemKey={skillKey}
            estimate={96}
            renderRow={(skill) => <SkillRow skill={skill} page={page} switching={busy.has(`skill-${skill.id}`)} />}
          />
        )}
      </section>

      <section className="panel">
        <PanelHead
          eyebrow="MCP SERVERS"
          title="MCP 服务"
          count={state.mcpServersProblem ? undefined : state.mcpServers.length}
        />
        {state.mcpServersProblem ? (
          // Codex can't read config.toml either: its servers are unknown, never "none".
          <pre className="error-box error-lines" data-testid="mcp-problem">
            {`无法列出 MCP 服务：config.toml 无法使用。\n${state.mcpServersProblem}`}
          </pre>
        ) : state.mcpServers.length === 0 ? (
          <Empty>未发现 MCP Server</Empty>
        ) : (
          <ul className="list">
            {state.mcpServers.map((server) => (
              <li key={server.id} className="list-row" data-mcp={server.id}>
                <div className="row-main">
                  <div className="row-title">
                    <strong>{server.name}</strong>
                    <Pill ok={server.enabled}>{server.enabled ? "已启用" : "已停用"}</Pill>
                    {server.shadowed && <Pill ok={false}>config.toml 中另有同名服务</Pill>}
                  </div>
                  <div className="mono muted small wrap">{server.serverConfig}</div>
                </div>
                <div className="row-buttons">
                  <Switch
                    on={server.enabled}
                    title={server.shadowed ? SHADOWED_TITLE : "启用或停用"}
                    disabled={server.shadowed === true}
                    onClick={() => void toggleMcp(page, server.id, server.enabled)}
                  />
                </div>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
